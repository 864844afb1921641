#include "app/startup/steps.hpp"
#include "core/log/log.hpp"
#include "engine/risk/limits.hpp"

namespace corvane::app::startup {

// The limits the engine starts with (step 9.1 hands them over). Stored limits that fail the check
// are not traded on: the engine gets the default limits with trading halted, the warning is
// logged, and the trader's alert follows once the engine's events have a listener (step 9.5).
// The settings file keeps its stored values.
Status step_08_risk_limits(SetupContext& cx) {
    auto start = risk::startup_risk_limits(cx.settings.limits);
    cx.limits = std::move(start.limits);
    cx.limits_problem = std::move(start.problem);
    if (cx.limits_problem) {
        LOG_WARN("corvane_desktop_lib::startup", "{}", risk::invalid_limits_warning(*cx.limits_problem));
    }
    return {};
}

// The risk alert for invalid stored limits, after "Engine events to the screen" subscribed.
Status step_09_5_risk_limits_alert(SetupContext& cx) {
    if (cx.limits_problem && cx.engine) risk::publish_invalid_limits_alert(*cx.engine, *cx.limits_problem);
    return {};
}

}  // namespace corvane::app::startup
