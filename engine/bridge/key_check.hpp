#pragma once
// The bridge key check with its wrong-key lock-out. The lock-out belongs to the process: a re-bind
// of the server keeps it, only a new start of the application resets it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace corvane {
class Clock;
}

namespace corvane::bridge {

inline constexpr std::int64_t kLockoutWindowMs = 60'000;
inline constexpr std::uint32_t kLockoutAfter = 9;  // the lock-out starts when the count goes above this
inline constexpr std::int64_t kLockoutLengthMs = 60'000;
inline constexpr std::int64_t kWrongKeyQuietMs = 60'000;

class Lockout {
public:
    struct Snapshot {
        std::int64_t window_start_ms = 0;
        std::int64_t locked_until_ms = 0;
        std::uint32_t wrong_count = 0;
        std::int64_t last_wrong_ms = 0;
    };
    Snapshot snapshot() const;

private:
    friend int check_ea_key(std::string_view, std::string_view, Lockout&, const Clock&);
    mutable std::mutex mu_;
    std::int64_t window_start_ms_ = 0;
    std::int64_t locked_until_ms_ = 0;
    std::uint32_t wrong_count_ = 0;
    std::atomic<std::int64_t> last_wrong_ms_{0};
};

// The one lock-out of this process.
std::shared_ptr<Lockout> process_lockout();

// 0 when the given key equals the expected one (same non-zero length, compared without an early
// exit); 401 when it is wrong; 429 when it is wrong during a lock-out. A wrong key is counted and
// logged (never the key itself). An empty expected key never matches.
int check_ea_key(std::string_view given, std::string_view expected, Lockout& lockout, const Clock& clock);

}  // namespace corvane::bridge
