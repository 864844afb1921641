#pragma once
// The pieces of a comparison report's export: the period label, one CSV line per cell or total,
// one HTML table cell per cell or total, and the base name of an exported file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/compare/result.hpp"

namespace corvane::compare {

// The export's CSV header, without and with the money column.
std::string compare_csv_header(bool money);

// "3 Mar 2025 – 31 Mar 2025", "From {}", "Until {}" or "All time"; `to_ms` is exclusive.
std::string period_label(std::optional<std::int64_t> from_ms, std::optional<std::int64_t> to_ms);

// Appends the CSV line of one cell or total; `kind` is "cell", "row_total", "column_total" or
// "total". Every field goes through the CSV cell rule.
void compare_csv_row(std::string& out, const CompareResult& result, bool money, const CompareCell& cell,
                     std::string_view kind);

// One <td> of the exported table, its texts escaped.
std::string compare_cell_html(const CompareCell& cell, CompareMetric metric, std::string_view currency);

// "{slug}-{kind}-{stamp}": the title lower-cased to ASCII letters and digits joined by "-", at most
// 40 characters, "trading" when nothing is left.
std::string export_file_name(std::string_view title, std::string_view kind, std::string_view stamp);

}  // namespace corvane::compare
