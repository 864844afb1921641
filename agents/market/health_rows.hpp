#pragma once
// The data-health overview's rows: the row record and its JSON form, the caller's snapshot, the
// shared row rules, and the rows for MetaTrader, positioning and yields, and retail sentiment.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/market/audit.hpp"  // SourceQuality
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}
namespace corvane::sql {
class Db;
}

namespace corvane::market {


struct SourceHealth {
    std::string id;
    std::string name;
    SourceQuality quality = SourceQuality::Unavailable;
    std::string summary;
    std::optional<std::int64_t> last_ok_ms;
    std::optional<std::string> last_error;
    std::optional<std::int64_t> last_error_ms;
    std::optional<std::uint64_t> items;
    std::string items_label;
    std::optional<std::string> coverage;
    std::string rhythm;
    std::string open;
    std::string open_label;
    std::vector<std::string> details;
    bool off = false;
    bool operator==(const SourceHealth&) const = default;
};
// Always the fifteen keys in field order, absent values as null.
void write_source_health(JsonWriter& w, const SourceHealth& row);

struct DataHealthInputs {
    std::int64_t now_ms = 0;
    bool metatrader_online = false;
    std::optional<std::int64_t> metatrader_last_seen_ms_ago;
    bool news_enabled = false;
    std::uint32_t news_poll_minutes = 0;
    bool calendar_enabled = false;
    bool market_flows = false;
    bool finnhub_key_saved = false;
    bool myfxbook_login_saved = false;
    bool tiingo_key_saved = false;
    std::optional<std::pair<std::int64_t, std::uint64_t>> sentiment_last_read;  // time, symbols
    std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::string>>> sentiment_last_failure;
    bool memory_model_loaded = false;
    bool memory_model_loading = false;
    std::optional<std::string> memory_model_error;
};

SourceHealth new_source_row(std::string id, std::string name, std::string rhythm, std::string open,
                            std::string open_label);
SourceHealth finish_source(SourceHealth row, SourceQuality quality, std::string summary);
// The row that stands for a source whose database read failed.
SourceHealth error_source_row(std::string id, std::string name, std::string_view error);
// "moments", "{} min", "{} h", "{} days".
std::string format_age(std::int64_t ms);
std::string age_ago(std::int64_t now_ms, std::int64_t earlier_ms);

// Calendar days from a stored day ("YYYY-MM-DD", first ten characters) to the computer's local date.
std::optional<std::int64_t> days_old(std::string_view day, std::int64_t now_ms);

SourceHealth news_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth calendar_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth metatrader_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth flows_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth sentiment_health_row(const DataHealthInputs& in);

// How well the research watchlist's earnings dates are covered by the earnings provider.
struct EarningsCoverageSummary {
    std::optional<std::int64_t> last_attempt_ms;
    std::optional<std::int64_t> last_verified_ms;
    std::uint32_t watched = 0;
    std::uint32_t current = 0;
    std::uint32_t partial = 0;
    std::uint32_t stale = 0;
    std::uint32_t unavailable = 0;
    std::uint32_t unsupported = 0;
    std::uint32_t not_configured = 0;
    std::uint32_t not_checked = 0;
    std::uint32_t finnhub_dates = 0;
    std::uint32_t manual_dates = 0;
};
Result<EarningsCoverageSummary> earnings_coverage_summary(records::SharedDb& db, std::int64_t now_ms);

// The research request log's groups.
enum class RequestGroup { StockPrices, CompanyFilings };
struct RequestStats {
    std::int64_t total = 0;
    std::int64_t failed = 0;
    std::optional<std::pair<std::string, std::int64_t>> newest_failure;  // "kind: status", at_ms
};
// Runs under the caller's lock.
Result<RequestStats> research_request_stats(sql::Db& db, RequestGroup group);
// "…: 404" gives "…: 404 (not found)"; statuses without plain words come back unchanged.
std::string describe_failed_request(std::string_view text);

SourceHealth earnings_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth tiingo_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth edgar_health_row(records::SharedDb& db, const DataHealthInputs& in);
SourceHealth memory_health_row(records::SharedDb& db, const DataHealthInputs& in);

// The nine rows in their fixed order; never fails as a whole (a row that can't be read says so).
std::vector<SourceHealth> data_health_overview(records::SharedDb& db, const DataHealthInputs& in);

}  // namespace corvane::market
