#pragma once
// What a listening server does when accept() fails: the errors it waits out (the process or the
// system is out of descriptors or memory, a peer left before it was accepted), how long it pauses
// before accepting again, and a warning that names the failure at most once per interval with the
// number of failures since the last line, so a storm of failures is a handful of lines.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {
class Clock;
}

namespace corvane::net {

// Errors after which the listener still works: accept again after a pause.
bool transient_accept_error(int errno_value);
// Out of descriptors (process or system): closing a connection frees one.
bool out_of_descriptors(int errno_value);

inline constexpr std::chrono::milliseconds kAcceptPause{50};
inline constexpr std::chrono::milliseconds kAcceptLogInterval{10'000};

class AcceptFailures {
public:
    // server: the name used in the warning ("gateway", "bridge server"); target: the log target.
    AcceptFailures(std::string server, std::string target, std::shared_ptr<const Clock> clock = nullptr,
                   std::chrono::milliseconds log_interval = kAcceptLogInterval);

    // Records one failed accept and logs it when no line was written within the interval. Returns
    // the pause before the next accept, or nothing when the error is not transient (the listener
    // is broken: the caller stops, or retries after a long pause).
    std::optional<std::chrono::milliseconds> failed(int errno_value, std::string_view message);

    std::uint64_t total() const { return total_; }
    std::uint64_t lines_logged() const { return lines_; }

private:
    std::string server_;
    std::string target_;
    std::shared_ptr<const Clock> clock_;
    std::chrono::milliseconds interval_;
    std::optional<std::chrono::steady_clock::time_point> last_line_;
    std::uint64_t since_line_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t lines_ = 0;
};

}  // namespace corvane::net
