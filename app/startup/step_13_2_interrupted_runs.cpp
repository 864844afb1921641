#include <cstdint>

#include "agents/desk/proposals.hpp"
#include "agents/records/briefs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/startup/interrupted_runs.hpp"
#include "app/startup/steps.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {

std::int64_t report_interrupted_runs(records::SharedDb& db, std::int64_t now_ms) {
    // A failed marking is no reason to stop the start: it is dropped without a line.
    auto marked = records::mark_interrupted_runs(db, now_ms);
    if (!marked) return 0;
    if (*marked > 0) LOG_WARN("corvane_desktop_lib::setup", "{} interrupted agent run(s) marked failed", *marked);
    return *marked;
}

std::int64_t report_interrupted_executions(records::SharedDb& db, std::int64_t now_ms) {
    auto failed = desk::fail_interrupted_executions(db, now_ms);
    if (!failed) {
        LOG_WARN("corvane_desktop_lib::setup", "proposals left executing couldn't be closed: {}", failed.error().message);
        return 0;
    }
    if (*failed > 0)
        LOG_WARN("corvane_desktop_lib::setup", "{} proposal(s) left executing by the previous run marked failed", *failed);
    return *failed;
}

// Brief and review runs the previous run of the application left "running" end as failed, and so
// do proposals it left "executing" (their outcome was never written).
Status step_13_2_interrupted_runs(SetupContext& cx) {
    if (cx.history_db) {
        const std::int64_t now = records::now_ms();
        (void)report_interrupted_runs(*cx.history_db, now);
        (void)report_interrupted_executions(*cx.history_db, now);
    }
    return {};
}

}  // namespace corvane::app::startup
