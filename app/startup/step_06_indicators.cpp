#include "agents/indicators/reading.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// The agents read the indicator set of the loaded settings (unknown ids are left out).
Status step_06_indicators(SetupContext& cx) {
    indicators::set_agent_indicator_set(cx.settings.indicators.agent_set);
    return {};
}

}  // namespace corvane::app::startup
