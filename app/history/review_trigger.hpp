#pragma once
// The weekly review's own start (the background task "price history", every 300 s): on Saturday
// from 09:00 local time, with the AI on, no review running, none started in the last five days and
// some trading activity in the last seven (an executed proposal, a newly recorded closed trade, or
// three AI-written briefs). The review's start is passed in.
#include <cstdint>
#include <functional>
#include <optional>

namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

struct ReviewTriggerLinks {
    records::SharedDb* history_db = nullptr;
    std::function<bool()> review_running;
    std::function<bool()> ai_enabled;
    std::function<std::int64_t()> now_ms;
    // Weekday (1 Monday ... 7 Sunday) and milliseconds after local midnight of an instant.
    std::function<std::optional<std::pair<int, std::int64_t>>(std::int64_t ms)> local;
    std::function<void()> start_weekly_review;
};

// One tick; true when the review was started.
bool weekly_review_check(const ReviewTriggerLinks& links);

}  // namespace corvane::app
