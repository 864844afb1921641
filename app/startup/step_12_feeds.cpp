#include <fmt/format.h>

#include "agents/news/store.hpp"
#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"

namespace corvane::app::startup {

// The built-in news feeds, added again when missing (a feed the trader switched off stays off). A
// failure ends the start-up, and the trader is shown why first: a start that ends without a word
// looks like a crash.
Status step_12_feeds(SetupContext& cx) {
    if (!cx.history_db) return {};
    auto seeded = news::seed_builtin_feeds(*cx.history_db);
    if (!seeded) {
        return start_failed(cx.data_dir,
                            fmt::format("The built-in news feeds couldn't be written to the records database "
                                        "(history.db): {}.\n\nWhat to do: check that the disk has free space and that "
                                        "this folder can be written, then start the app again: {}",
                                        seeded.error().message, cx.data_dir.string()));
    }
    return {};
}

}  // namespace corvane::app::startup
