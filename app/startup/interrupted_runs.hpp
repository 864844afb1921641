#pragma once
// Start-up fix-up: the brief and review runs a previous run of the application left "running" are
// marked failed, and their number is logged as a warning when above zero.
#include <cstdint>

namespace corvane::records {
class SharedDb;
}

namespace corvane::app::startup {

// Answers how many runs were marked (0 also when the marking failed, which is dropped silently).
std::int64_t report_interrupted_runs(records::SharedDb& db, std::int64_t now_ms);
// Proposals left "executing" become "failed" with what to look for in MetaTrader; answers how many.
std::int64_t report_interrupted_executions(records::SharedDb& db, std::int64_t now_ms);

}  // namespace corvane::app::startup
