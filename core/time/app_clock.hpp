#pragma once
// The application's clock: real time plus an offset that only moves forward. Wall time, monotonic
// time and local time all carry the offset. Every wait on it ends when its due time comes, whether
// real time reaches it or a move of the offset (the test control's) carries the clock past it, and
// at once when its stop is requested.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "core/time/clock.hpp"
#include "core/time/time.hpp"

namespace corvane {

class AppClock final : public Clock {
public:
    std::int64_t now_ms() const override;
    std::chrono::steady_clock::time_point steady_now() const override;
    // The wall time in the computer's local zone.
    ZonedCivil local_now() const;

    // Moves the clock forward (a negative step does nothing) and wakes the waits that fall due.
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds offset() const;

    // Waits until the monotonic time reaches due; false when stop was requested first.
    bool wait_until(std::stop_token stop, std::chrono::steady_clock::time_point due);
    bool wait_for(std::stop_token stop, std::chrono::nanoseconds d);

private:
    mutable std::mutex m_;
    std::condition_variable_any cv_;
    std::chrono::milliseconds offset_{0};
};

}  // namespace corvane
