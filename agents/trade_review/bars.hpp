#pragma once
// The pieces of a trade review that work on the bar list itself and on the stored review state:
// the trade a review opens, the gaps and weekends in the bars, where a moment (the entry, the exit,
// an event) falls on them with the sentence for a moment outside them, the overlays drawn on every
// chart, and where the trader left the review.
//
// Bar times are seconds on the broker clock (the open time of the bar); bars are in ascending time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/performance/trades.hpp"
#include "core/json/json.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_review {

struct ReviewBar {
    std::int64_t t = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool operator==(const ReviewBar&) const = default;
};

// An active trade by id (a withdrawn trade cannot be reviewed); none also when the read fails.
std::optional<performance::TradeRow> get_trade_row(records::SharedDb& shared, std::int64_t trade_id);

struct ReviewProgress {
    std::int64_t trade_id = 0;
    std::string account;
    std::string timeframe;
    std::int64_t cursor_t = 0;
    std::int64_t updated_ms = 0;
    bool operator==(const ReviewProgress&) const = default;
};
// None when there is no row or it cannot be read.
std::optional<ReviewProgress> get_review_progress(records::SharedDb& shared, std::int64_t trade_id);
// What the progress-saving command answers when its write fails.
inline constexpr std::string_view kReviewProgressNotSaved = "the review progress was not saved";

struct BarGap {
    std::int64_t from_t = 0;  // when the next bar was due
    std::int64_t to_t = 0;    // the bar that came
    std::int64_t missing_bars = 0;
    std::string kind;  // "gap" or "weekend"
    bool in_trade = false;
    bool operator==(const BarGap&) const = default;
};
// Holes between neighbouring bars of at least one whole bar. A hole of at most four days that takes
// in a Saturday or a Sunday is a "weekend"; anything else a "gap". `in_trade` when the hole overlaps
// the time the trade was open. bar_seconds must be above 0.
std::vector<BarGap> bar_gaps(std::span<const ReviewBar> bars, std::int64_t bar_seconds, std::int64_t open_t,
                             std::int64_t close_t);

struct BarPlacement {
    bool found = false;
    std::size_t bar = 0;
    std::optional<std::string> note;
    std::int64_t t = 0;
    double price = 0;
    bool operator==(const BarPlacement&) const = default;
};
// The bar whose span holds the moment; otherwise the nearest bar at or before it (0 before every
// bar) and a sentence saying the moment is before the first bar, in a hole, or after the last.
BarPlacement place_on_bars(std::span<const ReviewBar> bars, std::int64_t bar_seconds, std::int64_t moment,
                           std::string_view name, std::string_view timeframe, double price);

// One value per bar, NaN where a value is not defined.
struct ChartOverlays {
    std::vector<double> ema20, ema50, sma200, bb_upper, bb_lower;
    bool operator==(const ChartOverlays&) const = default;
};
// EMA 20 and 50 (seeded with the mean of their first N finite closes; a close that is not finite
// starts them over), the 200-close SMA, and the 20-close Bollinger bands at two population
// standard deviations.
ChartOverlays chart_emas(std::span<const ReviewBar> bars);

// {"from_t","to_t","missing_bars","kind","in_trade"}
void write_bar_gap(JsonWriter& w, const BarGap& gap);
// {"ema20","ema50","sma200","bb_upper","bb_lower"}, non-finite values as null.
void write_chart_overlays(JsonWriter& w, const ChartOverlays& overlays);
// {"trade_id","account","timeframe","cursor_t","updated_ms"}
void write_review_progress(JsonWriter& w, const ReviewProgress& progress);

}  // namespace corvane::trade_review
