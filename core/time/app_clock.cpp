#include "core/time/app_clock.hpp"

namespace corvane {

std::int64_t AppClock::now_ms() const { return corvane::now_ms() + offset().count(); }

std::chrono::steady_clock::time_point AppClock::steady_now() const {
    return std::chrono::steady_clock::now() + offset();
}

ZonedCivil AppClock::local_now() const { return to_local(now_ms()); }

std::chrono::milliseconds AppClock::offset() const {
    std::lock_guard lock(m_);
    return offset_;
}

void AppClock::advance(std::chrono::milliseconds step) {
    if (step.count() <= 0) return;
    {
        std::lock_guard lock(m_);
        offset_ += step;
    }
    cv_.notify_all();
}

bool AppClock::wait_until(std::stop_token stop, std::chrono::steady_clock::time_point due) {
    std::unique_lock lock(m_);
    while (true) {
        if (stop.stop_requested()) return false;
        const auto now = std::chrono::steady_clock::now() + offset_;
        if (now >= due) return true;
        const auto moved_from = offset_;
        // Wakes at the real due time, at a move of the offset, or at the stop.
        cv_.wait_for(lock, stop, due - now, [&] { return offset_ != moved_from; });
    }
}

bool AppClock::wait_for(std::stop_token stop, std::chrono::nanoseconds d) {
    return wait_until(std::move(stop), steady_now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(d));
}

}  // namespace corvane
