#include "app/engine_events/engine_events.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/supervise/app_supervisor.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/recovery.hpp"
#include "engine/status/status.hpp"

namespace corvane::app::startup {

// 9.1: the engine on trading.db with the pick-up limit, reply wait and online window of 10 s,
// 20 s and 5 s; building it marks the commands the last run left in flight. The supervisor of the
// background tasks is made here (the engine's tasks are the first) and stopped when the event loop
// ends.
Status step_09_1_engine(SetupContext& cx) {
    engine::EngineDurations durations{std::chrono::seconds(10), std::chrono::seconds(20),
                                      std::chrono::seconds(5)};
    cx.engine = engine::make_engine(std::move(cx.engine_db), durations, system_clock());
    engine::engine_set_risk_limits(*cx.engine, cx.limits);
    if (!cx.supervisor) {
        app_supervisor(cx.app);  // stopped by an exit callback when the event loop ends
        cx.supervisor = cx.app.shell().try_state<Supervisor>();
    }
    return {};
}

// 9.2: the trading account from the settings (trimmed; empty means none).
Status step_09_2_engine_account(SetupContext& cx) {
    engine::engine_set_account(*cx.engine, cx.settings.trading_account);
    return {};
}

// 9.4: "Engine events to the screen", subscribed before the task starts so no event in between
// is missed.
Status step_09_4_engine_events(SetupContext& cx) {
    auto subscription = engine::subscribe_engine_events(*cx.engine);
    spawn_engine_event_task(*cx.supervisor, cx.app, std::string(kEngineEventsTaskName),
                            std::move(subscription), emit_engine_event);
    return {};
}

}  // namespace corvane::app::startup
