#pragma once
// Weekly futures positioning (Commitments of Traders) for a fixed set of markets: the market table,
// the currencies of a trading symbol, the reader of the reporting service's rows and the stored
// net-positioning series.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

// The two report datasets of the reporting service.
inline constexpr std::string_view kCotFinancialDataset = "gpe5-46if";
inline constexpr std::string_view kCotDisaggregatedDataset = "72hh-3qpy";

struct CotDatasetInfo {
    std::string_view dataset;
    std::string_view select;      // the "$select" columns asked for
    std::string_view long_key;    // the speculative group's columns
    std::string_view short_key;
    std::string_view group_name;  // how the group is named in texts
};
// The dataset's columns; none for an unknown dataset id.
std::optional<CotDatasetInfo> cot_dataset(std::string_view dataset);

struct CotMarket {
    std::string_view market;   // the contract market code, six digits
    std::string_view dataset;  // the dataset id
};
// The market of a three-letter currency or commodity code (exact, case-sensitive); USD has none.
std::optional<CotMarket> cot_market(std::string_view code);

// The currencies (or commodity and USD) of a trading symbol: EURUSD.pro gives (EUR, USD), GOLD
// gives (XAU, USD); none for anything else.
std::optional<std::pair<std::string, std::string>> flow_pair(std::string_view symbol);

struct CotReportRow {
    std::string day;  // "YYYY-MM-DD"
    double oi = 0;
    double long_ = 0;
    double short_ = 0;
    std::optional<double> am_long;
    std::optional<double> am_short;
    bool operator==(const CotReportRow&) const = default;
};
// The service's answer (an array of objects, numbers often as texts) as report rows, in order;
// objects that don't make a row are skipped.
std::vector<CotReportRow> cot_report_rows(const Json& rows, std::string_view long_key, std::string_view short_key);

// Stores one market's reports (a report fetched again replaces its row) in one transaction.
Status store_cot_reports(records::SharedDb& db, std::string_view market, const std::vector<CotReportRow>& rows);

// The market's net positioning in percent of open interest, oldest first; empty on any error.
std::vector<std::pair<std::string, double>> cot_net_series(records::SharedDb& db, std::string_view market);

inline constexpr std::string_view kLatestCotDaySql = "SELECT MAX(day) FROM cot_reports WHERE market = ?1";
inline constexpr std::string_view kLatestYieldDaySql = "SELECT MAX(day) FROM yields WHERE series = ?1";
// The text of the first row of a one-parameter query (one of the two above); none on no row, NULL
// or any error.
std::optional<std::string> latest_stored_day(records::SharedDb& db, std::string_view query, std::string_view key);

// Shared by the readers: a JSON number, or a text that (trimmed) reads as a decimal number.
std::optional<double> json_number_or_text(const Json& v);
// Whether a text is a whole "%Y-%m-%d" date.
bool is_iso_day(std::string_view text);
// A whole-text date in the given form, written "YYYY-MM-DD"; none when it doesn't read.
std::optional<std::string> read_day(std::string_view text, const char* format);

}  // namespace corvane::market
