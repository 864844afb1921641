#include "core/net/accept_pause.hpp"

#include <cerrno>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::net {

bool transient_accept_error(int v) {
    return v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM || v == ECONNABORTED || v == EPROTO ||
           v == EPERM || v == EINTR || v == ECONNRESET || v == EAGAIN;
}

bool out_of_descriptors(int v) { return v == EMFILE || v == ENFILE; }

AcceptFailures::AcceptFailures(std::string server, std::string target, std::shared_ptr<const Clock> clock,
                               std::chrono::milliseconds log_interval)
    : server_(std::move(server)),
      target_(std::move(target)),
      clock_(clock ? std::move(clock) : system_clock()),
      interval_(log_interval) {}

std::optional<std::chrono::milliseconds> AcceptFailures::failed(int errno_value, std::string_view message) {
    ++total_;
    ++since_line_;
    auto now = clock_->steady_now();
    if (!last_line_ || now - *last_line_ >= interval_) {
        if (since_line_ > 1) {
            LOG_WARN(target_, "{} accept failed: {} ({} times since the last report)", server_, message, since_line_);
        } else {
            LOG_WARN(target_, "{} accept failed: {}", server_, message);
        }
        last_line_ = now;
        since_line_ = 0;
        ++lines_;
    }
    if (!transient_accept_error(errno_value)) return std::nullopt;
    return kAcceptPause;
}

}  // namespace corvane::net
