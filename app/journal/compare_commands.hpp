#pragma once
// The comparison report commands: saved reports and starters, the run, the drill into a cell and
// the two exports.
#include <cstdint>
#include <optional>
#include <string>

#include "agents/compare/definition.hpp"
#include "agents/compare/result.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/performance/export_files.hpp"
#include "app/performance/performance_commands.hpp"

namespace corvane::journal_app {

// A definition as a command receives it: an object (or an array in key order) whose eight keys are
// optional; unknown keys ignored; the dimensions objects with a known `kind`. Refusals are the JSON
// reader's sentences.
Result<compare::ReportDef> decode_report_def(const Json& value);

// The five starter reports, the two category starters filled from the trader's categories.
std::string compare_starters_json(records::SharedDb& shared);

// The exported page of a comparison, `money` and the effective metric already decided.
std::string compare_export_html(const compare::CompareResult& result, const performance_app::ExportOptions& options,
                                std::string_view title, bool money, compare::CompareMetric metric,
                                const std::optional<accounts::AccountInfo>& account, std::string_view day_label);
// The exported cells CSV: comment lines, the header and one line per cell and total.
std::string compare_export_csv(const compare::CompareResult& result, const performance_app::ExportOptions& options,
                               bool money, compare::CompareMetric metric);

// compare_reports, compare_report_save, compare_report_rename, compare_report_duplicate,
// compare_report_delete, compare_starters, compare_run, compare_drill, compare_export,
// compare_export_trades.
void register_compare_commands(dispatch::Dispatcher& d, performance_app::PerformanceCommandsContext ctx);

}  // namespace corvane::journal_app
