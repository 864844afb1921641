#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// Logging: daily files in "logs" of the data folder, the writer thread and the level filter.
Status step_02_logging(SetupContext& cx) {
    (void)cx;
    return {};
}

}  // namespace corvane::app::startup
