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

// The holding-time text of a tile: "30 min", "5.0 h", "3.0 days".
std::string holding_time_text(double hours);

}  // namespace corvane::performance_report
