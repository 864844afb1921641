#include "app/startup/steps.hpp"
#include "app/tray/tray.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

// The tray icon and its menu; without one the application goes on with its windows.
Status step_17_tray(SetupContext& cx) {
    if (auto built = build_tray(cx.app); !built) {
        LOG_ERROR("corvane_desktop_lib::tray", "could not create the tray icon: {}", built.error().message);
    }
    return {};
}

}  // namespace corvane::app::startup
