#include "app/commands/lab_commands.hpp"

#include "agents/backtest/runs/runs_list.hpp"
#include "agents/backtest/walk_forward/list.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategy_page/page.hpp"
#include "app/tools/tools_pool.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

void register_lab_commands(dispatch::Dispatcher& d, std::shared_ptr<records::SharedDb> history_db,
                           std::shared_ptr<app::ToolsPool> pool) {
    if (!history_db) return;
    if (pool) {
        // The page reads many tables; it runs on the tools pool, off the command threads.
        d.register_handler("strategy_page_rule", [db = history_db, pool](const dispatch::Args& a) -> Result<Json> {
            CORVANE_TRY(id, a.i64("id"));
            CORVANE_TRY(text, (app::run_blocking<std::string>(*pool, [db, rule_id = *id](std::stop_token) -> Result<std::string> {
                            CORVANE_TRY(page, strategy_page::rule_page(*db, rule_id));
                            return strategy_page::rule_page_json(*page);
                        })));
            return shell::json_text_answer(*text);
        });
    }
    d.register_handler("backtest_runs", [db = history_db](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(rows, backtest::list_backtest_runs(*db, 100));
        return shell::json_text_answer(backtest::backtest_runs_json(*rows));
    });
    d.register_handler("backtest_wf_list", [db = history_db](const dispatch::Args&) -> Result<Json> {
        auto guard = db->lock();
        CORVANE_TRY(items, backtest::list_walk_forwards(guard.db(), 100));
        return shell::json_text_answer(backtest::wf_list_json(*items));
    });
    d.register_handler("backtest_wf_holdout_state", [db = history_db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        auto guard = db->lock();
        CORVANE_TRY(state, backtest::wf_holdout_state(guard.db(), *id));
        return shell::json_text_answer(backtest::holdout_state_json(*state));
    });
}

}  // namespace corvane::commands
