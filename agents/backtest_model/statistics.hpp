#pragma once
// How one backtest run reports its outcome: the summary metrics of all trades (`Stats`), of a
// subset (`SideStats`), one simulated trade (`Trade`) and the monthly returns. Percentages are
// held as 12.5 for 12.5 %, R as multiples of the initial risk, times as bar labels
// "%Y.%m.%d %H:%M" in broker time. Every key is required when read.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::backtest_model {

struct Stats {
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    double win_rate = 0;
    double avg_win_r = 0;
    double avg_loss_r = 0;
    double expectancy_r = 0;
    double profit_factor = 0;  // 99 when nothing was lost but something gained
    double net_r = 0;
    double net_pct = 0;
    double cagr_pct = 0;
    double max_dd_pct = 0;
    double sharpe = 0;
    double sortino = 0;
    double avg_bars = 0;
    std::uint32_t max_losing_streak = 0;
    double exposure_pct = 0;
    double best_r = 0;
    double worst_r = 0;
    double start_equity = 0;
    double end_equity = 0;
    double years = 0;
    bool operator==(const Stats&) const = default;
};

struct SideStats {
    std::uint32_t trades = 0;
    double win_rate = 0;
    double expectancy_r = 0;
    double net_r = 0;
    double profit_factor = 0;
    bool operator==(const SideStats&) const = default;
};

// One simulated trade. `stop` is the initial stop.
struct Trade {
    std::string side;  // "long", "short"
    std::string entry_time;
    std::string exit_time;
    double entry = 0;
    double exit = 0;
    double stop = 0;
    double target = 0;  // 0: no target
    double r = 0;
    double pnl_pct = 0;
    std::uint32_t bars = 0;
    std::string reason;  // "stop", "breakeven", "trailing stop", "gap through stop", "target", ...
    double mfe_r = 0;
    double mae_r = 0;
    bool operator==(const Trade&) const = default;
};

// [label "2024-03", return in per cent], one per run of trades closing in the same month.
using MonthlyReturn = std::pair<std::string, double>;

// The monthly list of trades in closing order: each trade's label is the first 7 bytes of its
// exit time with "." as "-" (empty when the time is shorter or the cut falls inside a character);
// a trade with the label of the last entry compounds into it, any other starts a new entry;
// values at 2 decimals.
std::vector<MonthlyReturn> monthly_returns(const std::vector<Trade>& trades);

}  // namespace corvane::backtest_model
