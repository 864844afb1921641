#include "app/startup/steps.hpp"
#include "platform/ready/ready.hpp"

namespace corvane::app::startup {

// Raises the readiness flag the bridge task waits for.
Status step_15_ready(SetupContext&) {
    ready::mark_ready();
    return {};
}

}  // namespace corvane::app::startup
