#pragma once
// The strategy lab's list commands: `backtest_runs` (the 100 newest saved runs),
// `backtest_wf_list` (the 100 newest walk-forwards with their holdout accounts) and
// `backtest_wf_holdout_state` (one walk-forward's holdout account, argument `id`).
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

void register_lab_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<records::SharedDb> history_db);

}  // namespace corvane::commands
