#pragma once
// Time as int64 milliseconds since the Unix epoch, and an injectable clock so waits and timers can
// be driven by tests without sleeping.
#include <chrono>
#include <cstdint>
#include <memory>

namespace corvane {

// Wall clock, milliseconds since 1970-01-01 00:00 UTC (truncated; 0 when the clock reads before 1970).
std::int64_t now_ms();

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, epoch milliseconds.
    virtual std::int64_t now_ms() const = 0;
    // Monotonic time for intervals.
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

// The real clock.
std::shared_ptr<Clock> system_clock();

// A clock tests move by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t start_ms = 1'700'000'000'000) : ms_(start_ms) {}
    std::int64_t now_ms() const override { return ms_; }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_));
    }
    void advance_ms(std::int64_t d) { ms_ += d; }
    void set_ms(std::int64_t v) { ms_ = v; }

private:
    std::int64_t ms_;
};

}  // namespace corvane
