#include <fmt/format.h>

#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The shell starts serving its windows once the command table is in place, so that gateway.json
// never names a gateway whose commands are missing: the gateway binds 127.0.0.1 and writes
// gateway.json with the windows' addresses.
Status step_14_4_gateway(SetupContext& cx) {
    auto started = cx.app.shell().start_gateway();
    if (started) return {};
    return start_failed(cx.data_dir,
                        fmt::format("The app's window server couldn't start: {}.\n\nCheck that the disk has free "
                                    "space and that this folder can be written: {}\nthen start the app again. "
                                    "Nothing was sent to MetaTrader.",
                                    started.error().message, cx.data_dir.string()));
}

}  // namespace corvane::app::startup
