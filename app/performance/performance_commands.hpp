#pragma once
// The performance screen's commands: the figures of a trade filter and their export as an HTML
// report with a trades CSV; and the execution-quality screen's report and its export.
#include <filesystem>
#include <string>

#include "app/dispatch/dispatcher.hpp"
#include "app/performance/export_files.hpp"
#include "app/performance/performance_figures.hpp"

namespace corvane::performance_app {

struct PerformanceCommandsContext {
    PerformanceContext figures;
    std::filesystem::path data_dir;
};

// The trades CSV of a performance export: the columns the two switches and the currencies allow,
// every data cell through the CSV cell guard.
std::string performance_trades_csv(const performance::PerformanceStats& stats, bool show_money, bool show_account);

struct ExportPaths {
    std::filesystem::path html_path;
    std::filesystem::path csv_path;
    std::uint32_t trades = 0;
};
// Computes and writes the performance export for one clock reading `now_ms`.
Result<ExportPaths> export_performance(const PerformanceCommandsContext& cx, const trade_filter::TradeFilter& filter,
                                       const ExportOptions& options, std::int64_t now_ms);

// performance_stats, performance_export.
void register_performance_commands(dispatch::Dispatcher& d, PerformanceCommandsContext ctx);

}  // namespace corvane::performance_app
