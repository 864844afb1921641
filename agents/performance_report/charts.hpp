#pragma once
// The inline SVG charts of the performance report: the equity curve with its drawdown band, the
// horizontal bar chart, the column chart and the scatter of holding time against result.
#include <string>
#include <utility>
#include <vector>

#include "agents/performance/stats.hpp"
#include "agents/performance_report/text.hpp"

namespace corvane::performance_report {

struct ChartItem {
    std::string label;
    double value = 0;
    std::string title;
};

// At least two points.
std::string equity_chart_svg(const std::vector<performance::EquityPoint>& points, const ResultUnit& unit);
// At least one item.
std::string bar_chart_svg(const std::vector<ChartItem>& items, const ResultUnit& unit, std::string_view description);
std::string column_chart_svg(const std::vector<ChartItem>& items, std::string_view description, bool is_signed);
// At least one pair of a point and its value in the unit.
std::string holding_scatter_svg(const std::vector<std::pair<const performance::TradePoint*, double>>& points,
                                const ResultUnit& unit);

}  // namespace corvane::performance_report
