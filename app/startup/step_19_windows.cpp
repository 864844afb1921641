#include <memory>

#include "app/roster/roster.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/state/companion_state.hpp"
#include "app/tray/tray.hpp"
#include "app/windows/windows.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

// 19.1: "tray status", refreshing the tooltip and the labels every 5 seconds.
Status step_19_1_tray_task(SetupContext& cx) {
    App* app = &cx.app;
    start_roster_task(*cx.supervisor, "tray status", [app](TaskContext& task) { tray_status_task(*app, task); });
    return {};
}

// 19.2: the companion's state (its runtime is read by the companion window rule). The companion's
// listeners and tasks and the chat alert channels join when their subsystems exist.
Status step_19_2_forwarders(SetupContext& cx) {
    cx.app.shell().manage(std::make_shared<CompanionState>());
    return {};
}

// 19.3: the companion window; a failure is logged and the start-up goes on.
Status step_19_3_companion_window(SetupContext& cx) {
    if (auto built = create_companion_window(cx.app); !built) {
        LOG_ERROR("corvane_desktop_lib::windows", "could not create the companion window: {}", built.error().message);
    }
    return {};
}

// 19.4: the companion window rule, once.
Status step_19_4_show_companion(SetupContext& cx) {
    show_companion_window(cx.app);
    return {};
}

}  // namespace corvane::app::startup
