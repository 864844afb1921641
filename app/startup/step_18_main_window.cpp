#include "app/entry/options.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"

namespace corvane::app::startup {

// The main window stays hidden only for a login-item start ("--minimized") when the trader asked
// for both run_in_background and start_hidden; every other start shows it. The settings are locked
// only to read the two flags.
Status step_18_main_window(SetupContext& cx) {
    bool run_in_background = false;
    bool start_hidden = false;
    {
        auto settings = settings_lock(cx.app);
        run_in_background = settings->prefs.run_in_background;
        start_hidden = settings->prefs.start_hidden;
    }
    if (run_in_background && start_hidden && launched_minimized(cx.app.options().args)) {
        hide_main_window(cx.app);
    } else {
        show_main_window(cx.app);
    }
    return {};
}

}  // namespace corvane::app::startup
