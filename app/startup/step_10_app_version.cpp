#include "agents/records/app_version.hpp"
#include "app/entry/config.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// Registers the application's version for the records that carry it (rule versions ...).
Status step_10_app_version(SetupContext&) {
    records::set_app_version(kAppVersion);
    return {};
}

}  // namespace corvane::app::startup
