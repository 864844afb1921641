#include "app/risk_monitor/risk_monitor_start.hpp"

#include "app/roster/roster.hpp"
#include "engine/guard/emergency_close.hpp"
#include "engine/guard/stop_guard.hpp"
#include "engine/state/engine.hpp"

namespace corvane::app {

engine::MonitorSteps default_monitor_steps() {
    engine::MonitorSteps steps;
    steps.emergency_step = [](engine::Engine& e, std::optional<engine::Emergency> started) {
        engine::emergency_close_step(e, std::move(started));
    };
    steps.stop_guard = [](engine::Engine& e) { engine::run_stop_guard(e); };
    return steps;
}

TaskBody risk_monitor_task_run(std::shared_ptr<engine::Engine> engine, engine::MonitorSteps steps,
                               std::chrono::milliseconds period) {
    return [engine = std::move(engine), steps = std::move(steps), period](TaskContext& cx) {
        engine::risk_monitor_run(*engine, steps, period, cx.stop,
                                 [&cx](std::chrono::nanoseconds d) { return cx.sleep_for(d); });
    };
}

bool start_risk_monitor_task(Supervisor& supervisor, std::shared_ptr<engine::Engine> engine) {
    return start_roster_task(supervisor, kRiskMonitorTaskName,
                             risk_monitor_task_run(std::move(engine), default_monitor_steps()));
}

}  // namespace corvane::app
