#pragma once
// The trader's risk limits as the engine holds them: validation with the trader's sentences, the
// engine's current copy behind its own lock, the trading sessions, and the start-up step.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/settings/risk_limits.hpp"

namespace date {
class time_zone;
}

namespace corvane::engine {
class Engine;
}

namespace corvane::risk {

using settings::RiskLimits;
using settings::Session;

// Nothing when the limits are valid, else the first failing sentence.
std::optional<std::string> validate_risk_limits(const RiskLimits& limits);
// The start-up's name for the same check.
inline std::optional<std::string> check_risk_limits(const RiskLimits& limits) {
    return validate_risk_limits(limits);
}

struct SessionTimes {
    int start_minute = 0;  // minutes after midnight
    int end_minute = 0;
};

// The parsed times, or the session's sentence ("days must be 1 (Mon) to 7 (Sun)", "bad time ...").
std::expected<SessionTimes, std::string> validate_session(const Session& s);
// now on the local clock of the zone (nullptr = the computer's zone); an invalid session never
// matches.
bool session_contains(const Session& s, std::int64_t now_ms, const date::time_zone* zone);

// Now and 24 hours earlier on the local clock, read once for a whole list of sessions.
struct SessionClock {
    unsigned weekday = 1;            // 1 = Monday ... 7 = Sunday
    unsigned yesterday_weekday = 1;  // weekday of now minus 24 hours
    int minute_of_day = 0;
};
std::optional<SessionClock> session_clock(std::int64_t now_ms, const date::time_zone* zone);
bool session_contains_at(const Session& s, const SessionClock& clock);

// Validates; when valid replaces the engine's whole record and returns nothing, else returns the
// sentence and leaves the current limits unchanged. (engine::engine_set_risk_limits is the raw
// store under the limits' lock; every caller with new limits from the trader comes through here.)
std::optional<std::string> engine_set_risk_limits(engine::Engine& engine, const RiskLimits& limits);

// What the start-up gives the engine from the stored limits. Valid limits are taken as they are.
// Invalid ones are not traded on: the engine gets the default limits with trading halted, and
// `problem` carries the validation sentence for the warning and the trader's alert. The stored
// limits are never rewritten here.
struct StartupLimits {
    RiskLimits limits;
    std::optional<std::string> problem;
};
StartupLimits startup_risk_limits(const RiskLimits& stored);

// The warning line and the trader's alert for invalid stored limits.
std::string invalid_limits_warning(const std::string& problem);
std::string invalid_limits_alert(const std::string& problem);
// Raises the alert as a risk event (code TRADING_HALTED) on the engine's channel; the event's
// warning line also lands in the in-app problem log.
void publish_invalid_limits_alert(const engine::Engine& engine, const std::string& problem);

}  // namespace corvane::risk
