#include "agents/backtest_model/statistics.hpp"

#include "core/text/text.hpp"

namespace corvane::backtest_model {

std::vector<MonthlyReturn> monthly_returns(const std::vector<Trade>& trades) {
    std::vector<MonthlyReturn> out;
    for (const auto& t : trades) {
        std::string label;
        const std::string& when = t.exit_time;
        // The 8th byte must not continue a multi-byte character cut at the 7th.
        bool cut_inside = when.size() > 7 && (static_cast<unsigned char>(when[7]) & 0xC0) == 0x80;
        if (when.size() >= 7 && !cut_inside) {
            label = when.substr(0, 7);
            for (auto& c : label)
                if (c == '.') c = '-';
        }
        if (!out.empty() && out.back().first == label) {
            double& m = out.back().second;
            m = ((1 + m / 100) * (1 + t.pnl_pct / 100) - 1) * 100;
        } else {
            out.emplace_back(std::move(label), t.pnl_pct);
        }
    }
    for (auto& [label, value] : out) value = text::round_dp(value, 2);
    return out;
}

}  // namespace corvane::backtest_model
