#pragma once
// The self-contained HTML performance report: one document with its own style sheet and inline SVG
// charts, no scripts and no outside resources. Every text from the data is escaped.
#include <optional>
#include <string>

#include "agents/accounts/accounts.hpp"
#include "agents/performance/stats.hpp"

namespace corvane::performance_report {

struct ReportOptions {
    std::string title;
    bool show_money = false;
    bool show_account = false;
};

std::string performance_report_html(const performance::PerformanceStats& stats, const ReportOptions& options,
                                    const std::optional<accounts::AccountInfo>& account,
                                    std::string_view generated_at);

// The report's style sheet (the comparison export uses it too).
std::string_view report_style_sheet();
// A note as the report shows it: with money hidden, amounts in parentheses (and the statement
// note's balance) removed; with accounts hidden, account labels replaced by private labels.
std::string report_note_text(std::string_view note, const accounts::ReportScope& scope, bool show_money,
                             bool show_account);
// The holding-time text of a tile: "30 min", "5.0 h", "3.0 days".
std::string holding_time_text(double hours);

}  // namespace corvane::performance_report
