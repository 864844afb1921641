#include <sys/stat.h>

#include <fmt/format.h>

#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"

namespace corvane::app::startup {

// The data folder, created with its parents, then restricted to its owner (0700; errors ignored).
// A folder that cannot be created ends the start-up, with the start-failure alert first so the
// trader sees why the app did not open.
Status step_01_folders(SetupContext& cx) {
    cx.data_dir = cx.app.data_dir();
    std::error_code ec;
    std::filesystem::create_directories(cx.data_dir, ec);
    if (ec || !std::filesystem::is_directory(cx.data_dir)) {
        std::string why = ec ? ec.message() : "a file is in the way";
        return start_failed(cx.data_dir, fmt::format("The data folder {} couldn't be created: {}.\n\nCheck that its "
                                                     "parent folder exists and can be written, then start the app "
                                                     "again. Nothing was sent to MetaTrader.",
                                                     cx.data_dir.string(), why));
    }
    ::chmod(cx.data_dir.c_str(), 0700);
    return {};
}

}  // namespace corvane::app::startup
