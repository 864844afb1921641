#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The crash folder and the crash hooks; the marker is removed again at a clean exit.
Status step_03_crash_folder(SetupContext& cx) {
    prepare_crash_folder(cx.data_dir);
    cx.crash_dir = cx.data_dir / "crash";
    cx.app.on_exit([] { clear_running_marker(); });
    return {};
}

}  // namespace corvane::app::startup
