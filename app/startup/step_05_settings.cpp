#include "app/crash/crash.hpp"
#include "app/settings/settings_file.hpp"
#include "app/startup/steps.hpp"
#include "core/time/clock.hpp"

namespace corvane::app::startup {

// Loads settings.json (salvaging and setting aside an unreadable one, with the reset note left in
// its cell for the records database), makes a missing bridge key and writes the corrections back.
// A failed write ends the start-up with the fatal alert.
Status step_05_settings(SetupContext& cx) {
    auto loaded = settings::load_settings(cx.data_dir, now_ms());
    if (!loaded) {
        show_start_failure(cx.data_dir, loaded.error().message);
        return fail_code(std::string(kStartFailedCode), loaded.error().message);
    }
    cx.settings = std::move(*loaded);
    return {};
}

}  // namespace corvane::app::startup
