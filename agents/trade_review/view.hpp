#pragma once
// A trade review as the trader steps through it: the loaded review (bars, overlays, steps, markers,
// levels and events, built once when the review opens), the view at one step showing only what was
// known then, the step for a time, and the trade manager's and trade rules' facts about the trade.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/performance/trades.hpp"
#include "agents/trade_review/bars.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_review {

struct ReviewLevel {
    std::string kind;
    double price = 0;
    std::string label;
    std::string source;
    bool from_exit = false;  // known only at the exit (the stop and target at close)
    bool operator==(const ReviewLevel&) const = default;
};

struct ReviewEvent {
    std::string source;
    std::string label;
    std::optional<std::int64_t> at_ms;     // computer clock
    std::optional<std::int64_t> broker_t;  // seconds, broker clock
    std::optional<std::size_t> bar;        // the bar holding broker_t
    std::optional<std::string> note;
    bool operator==(const ReviewEvent&) const = default;
};

struct ReviewHistory {
    std::string status;  // "full", "partial" or "none"
    std::optional<std::string> message;
    bool operator==(const ReviewHistory&) const = default;
};

struct ReviewOutcome {
    double profit = 0, swap = 0, commission = 0, net = 0;
    std::optional<double> r;
    std::string r_basis;
    double lots = 0, open_price = 0, close_price = 0;
    std::string open, close;  // broker times as MetaTrader writes them
    std::int64_t held_s = 0;
    std::string source;
    bool operator==(const ReviewOutcome&) const = default;
};

// What the review opener loads once per review.
struct LoadedReview {
    std::int64_t id = 0;
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    std::string timeframe;
    std::uint32_t digits = 0;
    std::vector<ReviewBar> bars;
    std::int64_t bar_seconds = 60;
    ChartOverlays overlays;
    std::vector<std::int64_t> steps;  // step times, ascending
    std::size_t start_stop = 0, entry_stop = 0, exit_stop = 0;
    std::int64_t open_t = 0;
    double entry_price = 0;
    BarPlacement entry;
    std::int64_t close_t = 0;
    double exit_price = 0;
    BarPlacement exit;
    std::vector<ReviewLevel> levels;
    std::vector<ReviewEvent> events;
    std::vector<BarGap> gaps;
    std::optional<std::string> same_candle, short_trade;
    ReviewHistory history;
    std::vector<std::string> notes;
    ReviewOutcome outcome;
    bool offline = false;
};

struct ReviewMarker {
    std::int64_t t = 0;
    double price = 0;
    std::size_t bar = 0;
    std::optional<std::string> note;
    bool visible = false;
    bool operator==(const ReviewMarker&) const = default;
};

struct ShownLevel {
    ReviewLevel level;
    bool visible = false;
    bool operator==(const ShownLevel&) const = default;
};

struct ShownEvent {
    ReviewEvent event;
    bool visible = false;
    bool operator==(const ShownEvent&) const = default;
};

struct FormingBar {
    std::int64_t t = 0;
    double open = 0;
    bool operator==(const FormingBar&) const = default;
};

inline constexpr std::size_t kViewBars = 400;

// The review at one step.
struct ReviewView {
    std::int64_t id = 0;
    std::int64_t ticket = 0;
    std::string symbol, side, timeframe;
    std::uint32_t digits = 0;
    std::string resolution;
    std::size_t cursor = 0, stops = 0, start_stop = 0, entry_stop = 0, exit_stop = 0;
    std::int64_t at_t = 0;
    std::string at;
    std::string phase;            // "before", "open" or "after"
    std::vector<ReviewBar> bars;  // the closed bars, at most the last 400
    std::size_t offset = 0;       // index of bars[0] in the loaded bars
    std::optional<FormingBar> forming;
    ChartOverlays overlays;  // the values of the bars shown
    ReviewMarker entry, exit;
    std::vector<ShownLevel> levels;
    std::vector<ShownEvent> events;
    std::vector<BarGap> gaps;
    std::optional<std::string> same_candle, short_trade;
    ReviewHistory history;
    std::vector<std::string> notes;
    ReviewOutcome outcome;
    bool offline = false;
    bool operator==(const ReviewView&) const = default;
};

// The view at the step (a negative step reads as 0, one past the last as the last). Pure: the
// loaded review is not changed, and the work per step is bounded by the 400 bars shown.
ReviewView review_view_at(const LoadedReview& review, std::int64_t step);

// The last step at or before t; start_stop when t is before every step or there are none.
std::size_t step_index_at(const LoadedReview& review, std::int64_t t);

// Keys in the record's order (bars as {"t","o","h","l","c"}, forming as {"t","o"} or null);
// numbers that are not finite as null.
std::string review_view_json(const ReviewView& view);

struct FirstStop {
    std::string source;  // "trade manager" or "trade rules"
    std::int64_t at_ms = 0;
    double price = 0;
    bool operator==(const FirstStop&) const = default;
};

struct ManagedEvent {
    std::string source;
    std::string label;
    std::optional<std::int64_t> at_ms;
    bool operator==(const ManagedEvent&) const = default;
};

struct ManagedFacts {
    std::optional<FirstStop> first_stop;
    std::vector<ManagedEvent> events;
    bool operator==(const ManagedFacts&) const = default;
};

// The trade manager's record of the trade's ticket and the trade rules' record (the ticket's own, or
// for a piece of a partly closed position, the position's: same symbol in any letter case, side and
// open time, open price within half a point), both of the trade's account or of none. The manager's
// stop comes first; the rules' stop is used when the manager has none above 0.
ManagedFacts managed_trade_facts(records::SharedDb& shared, const performance::TradeRow& trade, std::uint32_t digits);

}  // namespace corvane::trade_review
