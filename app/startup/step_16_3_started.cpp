#include "app/entry/config.hpp"
#include "app/startup/steps.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

Status step_16_3_started(SetupContext&) {
    LOG_INFO("corvane_desktop_lib", "Orrelby Corvane {} started", kAppVersion);
    return {};
}

}  // namespace corvane::app::startup
