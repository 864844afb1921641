#pragma once
// The flows read of a trading symbol: where the speculative funds stand in the weekly positioning
// reports, what open interest and price did in the latest report week, and how the government
// yield spread behind the symbol moved; each with a historical check on the symbol's own daily
// bars, and the whole read as one paragraph of text. Also the dated series the backtester uses
// for the fundamental filters.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

struct FlowEdge {
    std::uint64_t samples = 0;
    double up_pct = 0;
    double base_up_pct = 0;
    std::string horizon;  // "4 weeks" or "a week"
    bool operator==(const FlowEdge&) const = default;
};

struct PositioningRead {
    std::string as_of;
    std::string who;  // "leveraged funds" or "managed money"
    double net_pct = 0;
    double percentile = 0;
    double change_4w = 0;
    std::string crowded;  // "crowded long", "crowded short" or ""
    std::optional<FlowEdge> edge;
    bool operator==(const PositioningRead&) const = default;
};

struct OpenInterestLeg {
    std::string asset;
    double contracts = 0;
    double change_4w = 0;
    double change_4w_pct = 0;
    bool operator==(const OpenInterestLeg&) const = default;
};

struct OpenInterestRead {
    std::string as_of;
    std::vector<OpenInterestLeg> legs;
    double week_oi_pct = 0;
    std::optional<double> week_price_pct;
    std::string state;  // "new buying", "shorts closing", "new selling", "longs closing" or ""
    std::optional<FlowEdge> edge;
    bool operator==(const OpenInterestRead&) const = default;
};

struct RatesRead {
    std::string as_of;
    std::string tenor;  // "2-year", "5-year" or "US 10-year real"
    double level = 0;
    double change_5d_bp = 0;
    double change_20d_bp = 0;
    std::optional<FlowEdge> edge;
    bool operator==(const RatesRead&) const = default;
};

struct FlowRead {
    std::optional<PositioningRead> positioning;
    std::optional<OpenInterestRead> open_interest;
    std::optional<RatesRead> rates;
    std::string summary;
    bool operator==(const FlowRead&) const = default;
};

// The read's JSON form (keys in field order, absent parts and values as null).
void write_flow_read(JsonWriter& w, const FlowRead& read);

// The read of a symbol, cached per trimmed upper-cased symbol for 30 minutes. Never fails: a part
// whose data is missing is absent.
FlowRead flows_read(records::SharedDb& db, std::string_view symbol);
FlowRead flows_read(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms);
// Empties the cache (after new reports or yields were stored).
void clear_flows_cache();

using DayValues = std::vector<std::pair<std::string, double>>;
struct DatedPoint {
    std::int64_t day = 0;  // days since 1970-01-01
    double value = 0;
};

// a minus b on a's days that b has too; a alone; b negated; or empty.
DayValues pair_series(const std::optional<DayValues>& a, const std::optional<DayValues>& b);
// Rows whose day reads, as day numbers.
std::vector<DatedPoint> dated_series(const DayValues& rows);
// Percentile of points[i] among the up to 156 points ending with it, one decimal.
double trailing_percentile(std::span<const DatedPoint> points, std::size_t i);

// One report day of a pair's markets with each market's open interest.
struct OiRow {
    std::int64_t day = 0;
    std::vector<double> oi;
};
struct ReportWeek {
    double oi_pct = 0;
    std::optional<double> price_pct;
};
// The change from report i-1 to report i (i >= 1); none when they are more than 10 days apart.
std::optional<ReportWeek> report_week_change(std::span<const OiRow> rows, std::span<const DatedPoint> prices,
                                             std::size_t i);
std::optional<RatesRead> rates_read(std::span<const DatedPoint> points, std::span<const DatedPoint> prices,
                                    std::string_view tenor, std::string_view as_of, double level);

// The read as prose; "" when it has no part.
std::string flows_summary(std::string_view symbol, const FlowRead& read);

struct SummaryGroup {
    std::string name;
    std::optional<double> average_r;
    std::uint32_t count = 0;
};
// 62.5 -> "63rd", 11.2 -> "11th" (rounded halves away from zero).
std::string ordinal_text(double value);
// A whole number with thousands separators: 1234567.4 -> "1,234,567".
std::string grouped_whole(double value);

// "EURUSD +0.35R (12), ..." over the groups that count anything.
std::string group_summary_line(std::span<const SummaryGroup> groups);

// Dated series for the backtester: each point may be used from its day on.
struct FundsPoint {
    std::int64_t day = 0;
    double net = 0;
    double percentile = 0;
    bool operator==(const FundsPoint&) const = default;
};
struct RatesPoint {
    std::int64_t day = 0;
    double change_bp = 0;
    bool operator==(const RatesPoint&) const = default;
};
struct FundamentalSeries {
    std::vector<FundsPoint> funds;
    std::vector<RatesPoint> rates;
};
FundamentalSeries fundamental_series(records::SharedDb& db, std::string_view symbol);

}  // namespace corvane::market
