#include <memory>

#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/runtime.hpp"
#include "app/startup/commands.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {
namespace {

// The IPC threads and the dispatcher, alive until the event loop ends.
struct CommandHost {
    dispatch::IpcRuntime runtime{4};
    dispatch::Dispatcher dispatcher{runtime.executors()};
};

}  // namespace

// Every command a window sends passes the command guard, then the dispatcher, from here on; the
// handlers are registered before the first call can reach them.
Status step_14_3_commands(SetupContext& cx) {
    auto host = std::make_shared<CommandHost>();
    register_commands(host->dispatcher, cx);
    LOG_INFO("corvane_desktop_lib", "serving {} of the {} commands", host->dispatcher.served_count(), dispatch::kCommandCount);
    auto handler = dispatch::command_handler(host->dispatcher);
    cx.app.shell().set_command_handler([host, handler](shell::Invocation inv, shell::Reply reply) {
        handler(std::move(inv), std::move(reply));
    });
    cx.app.on_exit([host] { host->runtime.stop(); });
    return {};
}

}  // namespace corvane::app::startup
