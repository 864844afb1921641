#pragma once
// The stop guard: for every unprotected position the application opened itself (approved from the
// Lead's idea or a strategy card, or opened by auto mode) whose intended stop is on record, it sets
// the stop again (3 tries, 15 s / 60 s / 180 s apart), then, after checking MetaTrader's own list
// that the position is still open without a stop, closes it (3 tries). Outcomes go into the row's
// note and counters; the decisive ones are published as risk events. A close that got no answer
// is never sent again. Positions opened by hand are never touched.
#include <cstdint>

namespace corvane::engine {

class Engine;

// One run over the current account's protection checks (run by the risk monitor tick). Blocks on
// the Expert Advisor's replies: run it on a worker thread.
void run_stop_guard(Engine& engine);

// Delay before the next try after the given number of tries (repair or close).
std::int64_t stop_guard_delay_ms(std::int64_t tries);

}  // namespace corvane::engine
