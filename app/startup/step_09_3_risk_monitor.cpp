#include "app/risk_monitor/risk_monitor_start.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// 9.3 (first half): the "risk monitor" task with the engine, right after the engine is built.
Status step_09_3_risk_monitor(SetupContext& cx) {
    if (!cx.engine || !cx.supervisor) return fail("the risk monitor needs the engine");
    start_risk_monitor_task(*cx.supervisor, cx.engine);
    return {};
}

}  // namespace corvane::app::startup
