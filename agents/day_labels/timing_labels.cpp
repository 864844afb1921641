#include "agents/day_labels/timing_labels.hpp"

#include <algorithm>

namespace corvane::day_labels {
namespace {

constexpr std::int64_t kUnknownOffsetMs = 50'400'000;  // 14 hours

std::string label(std::int64_t low, std::int64_t high, std::int64_t at) {
    if (high < at) return "no";
    if (low >= at) return "yes";
    return "unknown";
}

}  // namespace

TimingLabels plan_timing_labels(const DayTrading& t, const DayBounds& day, std::int64_t committed_ms) {
    std::optional<std::int64_t> first;
    auto take = [&first](std::int64_t ms) { first = first ? std::min(*first, ms) : ms; };
    for (auto ms : t.closed_on_day_open_ms) take(std::max(ms, day.start_ms));
    for (auto ms : t.opened_on_day_open_ms) take(ms);
    for (const auto& ms : t.position_ms) {
        if (!ms) continue;
        const std::int64_t raised = std::max(*ms, day.start_ms);
        if (raised < day.end_ms) take(raised);
    }
    std::int64_t low, high;
    if (day.offset_s) {
        low = high = committed_ms + *day.offset_s * 1000;
    } else {
        low = committed_ms - kUnknownOffsetMs;
        high = committed_ms + kUnknownOffsetMs;
    }
    TimingLabels out;
    out.after_trading = first ? label(low, high, *first) : "no";
    out.after_day_end = label(low, high, day.end_ms);
    return out;
}

Result<TimingLabels> commit_timing_labels(const DayTradeQuery& query, const DayBounds& day,
                                          const std::vector<std::optional<std::int64_t>>& position_ms,
                                          std::int64_t committed_ms) {
    CORVANE_TRY(times, query());
    DayTrading trading{std::move(times->closed_open_ms), std::move(times->carried_open_ms), position_ms};
    return plan_timing_labels(trading, day, committed_ms);
}

}  // namespace corvane::day_labels
