#pragma once
// Start of the supervised task "risk monitor": every run drives the engine's risk monitor on its
// 5-second schedule until the application stops; a run after a panic starts a fresh schedule
// whose first tick is due at once.
#include <memory>
#include <string_view>

#include "app/supervise/supervise.hpp"
#include "engine/monitor/monitor.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::app {

inline constexpr std::string_view kRiskMonitorTaskName = "risk monitor";

// The steps of the tick that other engine modules provide.
engine::MonitorSteps default_monitor_steps();

TaskBody risk_monitor_task_run(std::shared_ptr<engine::Engine> engine, engine::MonitorSteps steps,
                               std::chrono::milliseconds period = engine::kMonitorPeriod);

// Starts the roster task under the supervisor; false when it was already started.
bool start_risk_monitor_task(Supervisor& supervisor, std::shared_ptr<engine::Engine> engine);

}  // namespace corvane::app
