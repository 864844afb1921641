#include "engine/bridge/key_check.hpp"

#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::bridge {

namespace {
constexpr const char* kTarget = "corvane_engine::bridge";

bool keys_equal(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size() || expected.empty()) return false;
    unsigned char acc = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        acc |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
    return acc == 0;
}
}  // namespace

Lockout::Snapshot Lockout::snapshot() const {
    std::lock_guard lock(mu_);
    return {window_start_ms_, locked_until_ms_, wrong_count_, last_wrong_ms_.load()};
}

std::shared_ptr<Lockout> process_lockout() {
    static auto lockout = std::make_shared<Lockout>();
    return lockout;
}

int check_ea_key(std::string_view given, std::string_view expected, Lockout& lo, const Clock& clock) {
    // The comparison comes first, so a correct key is accepted during a lock-out.
    if (keys_equal(given, expected)) return 0;
    std::int64_t now = std::max<std::int64_t>(0, clock.now_ms());
    {
        std::lock_guard lock(lo.mu_);
        if (now < lo.locked_until_ms_) return 429;
    }
    std::int64_t previous = lo.last_wrong_ms_.exchange(now);
    if (now - previous > kWrongKeyQuietMs)
        LOG_WARN(kTarget, "EA turned away: wrong or missing API key (load Gantrel.set in the EA's inputs)");
    std::uint32_t locked_at = 0;
    {
        std::lock_guard lock(lo.mu_);
        if (now - lo.window_start_ms_ <= kLockoutWindowMs) {
            ++lo.wrong_count_;
            if (lo.wrong_count_ > kLockoutAfter) {
                lo.locked_until_ms_ = now + kLockoutLengthMs;
                locked_at = lo.wrong_count_;
            }
        } else {
            lo.window_start_ms_ = now;
            lo.wrong_count_ = 1;
        }
    }
    if (locked_at > 0)
        LOG_ERROR(kTarget,
                  "{} wrong API keys within a minute: further wrong keys are refused for 60 s (another program is "
                  "guessing the key, or the EA's ApiKey is wrong)",
                  locked_at);
    return 401;
}

}  // namespace corvane::bridge
