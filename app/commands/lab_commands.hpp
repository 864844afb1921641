#pragma once
// The strategy lab's list commands: `backtest_runs` (the 100 newest saved runs),
// `backtest_wf_list` (the 100 newest walk-forwards with their holdout accounts) and
// `backtest_wf_holdout_state` (one walk-forward's holdout account, argument `id`); and the strategy
// page of one rule, `strategy_page_rule` (argument `id`), computed on the tools pool.
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::app {
class ToolsPool;
}

namespace corvane::commands {

void register_lab_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<records::SharedDb> history_db,
                           std::shared_ptr<app::ToolsPool> pool = nullptr);

}  // namespace corvane::commands
