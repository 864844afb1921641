#pragma once
// The saved backtest runs, newest first, each with its headline figures, its verdict, the draft it
// came from and the state of its stored prices.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/backtest_model/statistics.hpp"
#include "agents/records/packages.hpp"
#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::backtest {

struct BacktestRunRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string name;
    std::string symbol;
    std::string timeframe;
    backtest_model::Stats stats;               // zeros when the summary lacks a readable "stats"
    backtest_model::SideStats out_of_sample;   // zeros when it lacks a readable "oos"
    std::string verdict;                       // empty unless "verdict" is a JSON text
    bool shared = false;
    std::optional<std::int64_t> draft_id;
    std::optional<std::int64_t> draft_revision;  // none when the draft row is gone
    records::ExperimentPackageRow data;
};

// Takes the records-database lock for the whole read. A row whose columns don't read with their
// types is left out; a failure of the query itself (prepare, bind, step) is returned as the database
// error rather than an empty or cut-short list.
Result<std::vector<BacktestRunRow>> list_backtest_runs(records::SharedDb& shared, std::uint32_t limit);

void write_backtest_run_row(JsonWriter& w, const BacktestRunRow& row);
std::string backtest_runs_json(const std::vector<BacktestRunRow>& rows);

}  // namespace corvane::backtest
