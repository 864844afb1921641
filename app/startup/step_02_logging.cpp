#include "app/app_log/app_log.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

// Logging: daily files in "logs" of the data folder, the writer thread and the level filter. A
// second call in one process does nothing (and the application-log writer of step 16.2 is then
// not started again).
Status step_02_logging(SetupContext& cx) {
    cx.logging_started = log::init_logging(cx.data_dir);
    if (cx.logging_started) {
        // The in-app problem log: accepted lines wait in the queue until the writer of step 16.2
        // stores them.
        auto queue = app_log_queue();
        log::add_sink(app_log_accepts, [queue](const log::Event& e) {
            queue->offer(e.level, e.target, e.message, e.time_ms);
        });
    }
    return {};
}

}  // namespace corvane::app::startup
