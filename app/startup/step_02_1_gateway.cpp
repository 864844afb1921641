#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The shell starts serving its windows once the data folder and logging exist: the gateway binds
// 127.0.0.1 and writes gateway.json with the windows' addresses.
Status step_02_1_gateway(SetupContext& cx) { return cx.app.shell().start_gateway(); }

}  // namespace corvane::app::startup
