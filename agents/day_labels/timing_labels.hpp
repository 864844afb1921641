#pragma once
// Plan timing labels: whether trading had already begun, and whether the trading day was already
// over, when a plan for the day was committed ("no", "yes" or "unknown"). The day is the broker's
// calendar date, so the work is on the broker's clock; without the broker clock's offset the
// commit time is known only to within 14 hours either way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::day_labels {

// The trading day: its start and end on the broker's clock (ms) and the broker clock's offset from
// UTC in seconds when it has been measured (broker time = epoch time + offset × 1000).
struct DayBounds {
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::int64_t> offset_s;
};

// What was traded on the day, by the times the labels read (broker clock, ms).
struct DayTrading {
    std::vector<std::int64_t> closed_on_day_open_ms;    // trades closed on the day: their open times
    std::vector<std::int64_t> opened_on_day_open_ms;    // opened on the day, closed after it
    std::vector<std::optional<std::int64_t>> position_ms;  // open positions: their times, when known
};

struct TimingLabels {
    std::string after_trading;  // "no", "yes", "unknown"
    std::string after_day_end;

    bool operator==(const TimingLabels&) const = default;
};

TimingLabels plan_timing_labels(const DayTrading& trading, const DayBounds& day, std::int64_t committed_ms);

// The account's trades of the day as the day's trade query finds them (the trade filter's day set
// in production): the open times of the trades closed on the day and of those opened on it and
// closed after it.
struct DayTradeTimes {
    std::vector<std::int64_t> closed_open_ms;
    std::vector<std::int64_t> carried_open_ms;
};
using DayTradeQuery = std::function<Result<DayTradeTimes>()>;

// The labels of one plan commit: the day's trades from the query, the open positions the caller
// passes (their times, when known), then plan_timing_labels. A failing query's text is the answer,
// unchanged, and no labels are computed.
Result<TimingLabels> commit_timing_labels(const DayTradeQuery& query, const DayBounds& day,
                                          const std::vector<std::optional<std::int64_t>>& position_ms,
                                          std::int64_t committed_ms);

}  // namespace corvane::day_labels
