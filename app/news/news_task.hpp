#pragma once
// The background task "news": every 60 s the later price reactions of analysed items (while
// MetaTrader is online), and every 60 s the refresh check (an automatic refresh once the polling
// interval has passed on the monotonic clock). The two run in loops of their own inside the one
// task, so a long refresh never costs a reaction its window; refreshes never overlap.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane {
class AppClock;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

struct NewsTaskLinks {
    std::shared_ptr<records::SharedDb> history_db;
    std::shared_ptr<AppClock> clock;
    // Copied at every tick: automatic refresh on, and the polling interval in minutes.
    std::function<std::pair<bool, std::uint32_t>()> settings;
    std::function<bool()> ea_online;
    std::function<std::optional<double>(const std::string& symbol)> reaction_price;
    // The refresh job, awaited (feeds, unforced analysis).
    std::function<void()> refresh;
};

inline constexpr std::chrono::seconds kNewsTick{60};

// Runs until stop is requested.
void news_task(const NewsTaskLinks& links, std::stop_token stop);

// A fixed timer on the application clock: the first tick at once, ticks missed during a long tick
// fire back to back afterwards.
class Interval {
public:
    Interval(AppClock& clock, std::chrono::milliseconds period);
    // Waits for the next tick; false when stopping.
    bool tick(std::stop_token stop);

private:
    AppClock& clock_;
    std::chrono::milliseconds period_;
    std::optional<std::chrono::steady_clock::time_point> next_;
};

}  // namespace corvane::app
