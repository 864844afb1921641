#include <unistd.h>

#include "app/crash/crash.hpp"
#include "app/entry/config.hpp"
#include "app/startup/steps.hpp"
#include "core/time/clock.hpp"

namespace corvane::app::startup {

// This run's marker; the previous run's unexpected end, when there was one.
Status step_04_markers(SetupContext& cx) {
    cx.unexpected = check_previous_run(cx.crash_dir, kAppVersion, now_ms(), static_cast<std::uint32_t>(::getpid()));
    return {};
}

}  // namespace corvane::app::startup
