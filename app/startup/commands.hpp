#pragma once
// The one place where the subsystems' command handlers are registered with the dispatcher at
// start-up. A subsystem adds one call to register_commands for its own registration function.
#include "app/dispatch/dispatcher.hpp"
#include "app/startup/context.hpp"

namespace corvane::app::startup {

void register_commands(dispatch::Dispatcher& dispatcher, SetupContext& cx);

}  // namespace corvane::app::startup
