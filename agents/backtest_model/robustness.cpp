#include "agents/backtest_model/robustness.hpp"

#include <algorithm>
#include <cmath>

#include "agents/backtest_model/statistics.hpp"
#include "core/text/text.hpp"
#include "agents/backtest_model/strategy_config.hpp"

namespace corvane::backtest_model {

std::uint32_t confidence_of(const std::vector<Part>& parts) {
    std::uint64_t sum = 0;
    for (const auto& p : parts) sum += p.points;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 100));
}

double round_trip_points(const Costs& costs) {
    return text::round_dp(std::max(costs.spread_points, 0.0) + std::max(costs.commission_points, 0.0) +
                        2 * std::max(costs.slippage_points, 0.0),
                    2);
}

std::optional<double> cost_share_pct(double round_trip, double gross_edge_points) {
    if (!(gross_edge_points > 0)) return std::nullopt;
    return text::round_dp(round_trip / gross_edge_points * 100, 2);
}

double cost_sharpe(double gross_sharpe, double net_sharpe) { return text::round_dp(gross_sharpe - net_sharpe, 2); }

bool within_budget(double gross_sharpe, double net_sharpe) {
    return gross_sharpe <= 0 || (gross_sharpe - net_sharpe) <= gross_sharpe / 3 + 1e-9;
}

DailyMoments daily_moments(const std::vector<double>& returns) {
    DailyMoments m;
    m.n = returns.size();
    if (returns.empty()) return m;
    const double n = static_cast<double>(returns.size());
    double sum = 0;
    for (double r : returns) sum += r;
    m.mean = sum / n;
    double m2 = 0, m3 = 0, m4 = 0;
    for (double r : returns) {
        double d = r - m.mean;
        m2 += d * d;
        m3 += d * d * d;
        m4 += d * d * d * d;
    }
    m2 /= n;
    m3 /= n;
    m4 /= n;
    if (m2 <= 0) {
        m.sd = 0;
        m.skew = 0;
        m.kurt = 3;
        return m;
    }
    m.sd = std::sqrt(m2);
    m.skew = m3 / (m.sd * m.sd * m.sd);
    m.kurt = m4 / (m2 * m2);
    return m;
}

}  // namespace corvane::backtest_model
