#pragma once
// Daily government bond yields, one series per currency and tenor ("USD.2Y"): the readers of the
// public formats they arrive in, the all-or-nothing store and the stored series.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

struct YieldRow {
    std::string day;  // "YYYY-MM-DD"
    double value = 0;  // percent
    bool operator==(const YieldRow&) const = default;
};

// "USD" and "2Y" give "USD.2Y".
std::string yield_series_key(std::string_view currency, std::string_view tenor);

// Writes every row of one series in one transaction; a failing row leaves nothing of the call.
// Answers the number of rows given.
Result<std::size_t> store_yields(records::SharedDb& db, std::string_view series, const std::vector<YieldRow>& rows);
// The stored series, oldest first; empty on any error.
std::vector<YieldRow> yield_series(records::SharedDb& db, std::string_view series);

// The readers keep only rows whose day reads and whose value is finite and below 100 in size.
// US Treasury curve CSV: field 0 a "%m/%d/%Y" date, the value in field k (quotes stripped).
std::vector<YieldRow> treasury_csv_rows(std::string_view text, std::size_t value_column);
// The Treasury column whose header (trimmed, quotes stripped) equals the name ignoring ASCII case.
std::optional<std::size_t> treasury_column(std::string_view header_line, std::string_view name);
// A CSV with the day as "%Y-%m-%d" in column d and the value in column k.
std::vector<YieldRow> column_csv_rows(std::string_view text, std::size_t day_column, std::size_t value_column);
// The exact header name's column.
std::optional<std::size_t> csv_header_column(std::string_view header_line, std::string_view name);
// Bank of England CSV: "02 Jan 2024,3.8462".
std::vector<YieldRow> boe_csv_rows(std::string_view text);
// Bank of Canada observations: [{"d":"2024-01-02","<series>":{"v":"3.92"}}].
std::vector<YieldRow> valet_observation_rows(const Json& observations, std::string_view series_code);

struct JgbRow {
    std::string day;
    std::optional<double> two_year;
    std::optional<double> five_year;
    bool operator==(const JgbRow&) const = default;
};
// Ministry of Finance JGB CSV: "%Y/%m/%d" dates, two-year in field 2, five-year in field 5.
std::vector<JgbRow> jgb_csv_rows(std::string_view text);

// An absolute URL with the pairs appended to its query, form-encoded; the parser's text for a base
// that is not a valid URL.
Result<std::string> url_with_query(std::string_view base, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace corvane::market
