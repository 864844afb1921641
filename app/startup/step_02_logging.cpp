#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

// Logging: daily files in "logs" of the data folder, the writer thread and the level filter. A
// second call in one process does nothing (and the application-log writer of step 16.2 is then
// not started again).
Status step_02_logging(SetupContext& cx) {
    cx.logging_started = log::init_logging(cx.data_dir);
    return {};
}

}  // namespace corvane::app::startup
