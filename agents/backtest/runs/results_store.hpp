#pragma once
// Saved backtests in `backtests`: writing one run (configuration, summary and whole result), reading
// one back, and the one-line summaries of the runs the trader shared with the desk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/result.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

// The refusal for a result holding a value that is not a finite number (it would be stored as null
// and could never be read again), naming the first such field.
std::string non_finite_refusal(std::string_view path);

// Writes the three JSON texts before taking the connection's lock, then inserts the row stamped
// `created_at`; answers the new id. A result whose numbers are not all finite is refused and
// nothing is written.
Result<std::int64_t> save_backtest_result(records::SharedDb& db, const backtest_model::BacktestResult& result,
                                          std::optional<std::int64_t> draft_id, std::int64_t created_at);

// The stored result of a run; none when the row is missing, its text empty or unreadable, or the read
// fails. Takes the connection's lock for its own query.
std::optional<backtest_model::BacktestResult> load_backtest_result(records::SharedDb& db, std::int64_t id);

// "{name} on {symbol} {tf} ({first} to {last}): {n} trades, win …" for the desk's context.
std::string backtest_summary_line(const backtest_model::BacktestResult& result);

// The newest shared runs' lines, one per (name, symbol, timeframe), newest first, at most `limit`;
// a symbol compares letters A-Z without regard to case. Never fails.
std::vector<std::string> shared_backtest_results(records::SharedDb& db, std::optional<std::string_view> symbol,
                                                 std::size_t limit);

// Links a saved run to a rule reference whose snapshot's configuration behaves like the run's:
// false for a missing reference, another kind, a snapshot without a configuration, a different
// behaviour, or a run already linked; only database errors fail. The caller holds the connection.
Result<bool> link_backtest_to_ref(sql::Db& db, std::int64_t backtest_id, std::int64_t ref_id,
                                  const backtest_model::StrategyConfig& config);

}  // namespace corvane::backtest
