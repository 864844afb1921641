#pragma once
// The execution-quality screen: the costs of the closed trades and the fate of the engine's orders
// under one trade filter, and their export as two CSV files.
#include <cstdint>
#include <string>
#include <vector>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/exec_quality/report.hpp"
#include "app/performance/performance_commands.hpp"

namespace corvane::performance_app {

inline constexpr std::size_t kOrderRowLimit = 20000;

struct ExecQualityLoad {
    exec_quality::ExecQualityRows rows;
    trade_filter::TradeFilterContext clock;
    exec_quality::ExecIndex index;
};

// The closed trades the filter selects, measured, and the engine's orders that pass the order
// conditions, with the notes on both. Fails with the filter's or period's sentence, or
// "database error: {}" when the engine's commands cannot be read.
Result<ExecQualityLoad> load_exec_quality_rows(const PerformanceContext& cx, const trade_filter::TradeFilter& filter);

// The trades file of the export: the header and one line per record, oldest close first.
std::string exec_trades_csv(std::vector<exec_quality::TradeExecution> trades);

// exec_quality, exec_quality_export.
void register_exec_quality_commands(dispatch::Dispatcher& d, PerformanceCommandsContext ctx);

}  // namespace corvane::performance_app
