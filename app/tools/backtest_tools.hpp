#pragma once
// The backtester's jobs for the commands: one backtest run (history top-up, load, run on the tools
// pool, notes, saving with its price package), saving a result the screen holds, and the exact
// rerun of a saved run from its package. Each long job holds the tools' one job slot and reports
// "tools-progress" under the task "backtest".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/market/download.hpp"
#include "agents/records/packages.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

class ToolsPool;

struct ToolsContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::shared_ptr<ToolsPool> pool;
    // The terminal: whether the Expert Advisor is online, and its BARS requests.
    market::MetaTraderLink link;
    std::function<void(std::string_view task, std::string_view text, std::uint64_t done, std::uint64_t total)>
        progress;
    std::function<std::int64_t()> now_ms;
    std::string app_version;
};

// Downloads what a test is likely to lack while the Expert Advisor is online: the test timeframe
// (6000 bars) and each longer timeframe the rules read (D1 600, others 2000), each only when fewer
// than a third of them are cached. Answers the notes ("{timeframe}: {error}" for a failed download,
// or the download's own note); never fails.
std::vector<std::string> auto_fetch_history(const ToolsContext& c, const backtest_model::StrategyConfig& config);

// The needs list of auto_fetch_history: (timeframe, bars wanted), in order.
std::vector<std::pair<std::string, std::uint64_t>> history_needs(const backtest_model::StrategyConfig& config);

struct BacktestRunAnswer {
    backtest_model::BacktestResult result;
    std::optional<std::int64_t> saved_id;
    std::optional<std::int64_t> draft_id;
};
// {result, saved_id, draft_id}
std::string backtest_run_answer_json(const BacktestRunAnswer& answer);

// The one backtest of a configuration for a caller (the run command, later the strategy description
// and the companion).
Result<BacktestRunAnswer> backtest_job(const ToolsContext& c, backtest_model::StrategyConfig config, bool save,
                                       bool auto_fetch, std::optional<std::int64_t> draft_id);

// Stores the price package of a run whose row was just saved, or records why it was skipped. Given
// prices are the ones the run used; without them they are loaded again and their fingerprint must
// match the result's. Never fails: a storage failure is logged and answered as an unstored skip.
records::ExperimentPackageRow store_run_package(const ToolsContext& c, std::int64_t run_id,
                                               const backtest_model::BacktestResult& result,
                                               const backtest::BacktestData* prices);

// backtest_save without a draft: the new run id (the package is stored or skipped beside it), then
// the run linked to the rule reference `strat_ref_id` when its behaviour matches.
Result<std::int64_t> save_backtest(const ToolsContext& c, const backtest_model::BacktestResult& result,
                                   std::optional<std::int64_t> strat_ref_id = std::nullopt);

// backtest_rerun: the comparison as JSON text.
Result<std::string> backtest_rerun(const ToolsContext& c, std::int64_t id);

// Control characters written as \u00XX, so a trader's text cannot start a log line of its own.
std::string log_text(std::string_view s);

}  // namespace corvane::app
