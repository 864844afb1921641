#include "app/entry/options.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The main window stays hidden only for a login-item start ("--minimized") when the trader asked
// for both run_in_background and start_hidden; every other start shows it.
Status step_18_main_window(SetupContext& cx) {
    bool hide = false;
    // With the settings file: hide = launched_minimized(args) && prefs.run_in_background &&
    // prefs.start_hidden, read under settings_lock. Until then every start shows the window.
    if (hide) {
        hide_main_window(cx.app);
    } else {
        show_main_window(cx.app);
    }
    return {};
}

}  // namespace corvane::app::startup
