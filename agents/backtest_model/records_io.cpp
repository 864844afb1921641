// The key tables of the result records: declared order, required keys, defaults of the rest.
#include "agents/backtest_model/model_io.hpp"

namespace corvane::json_io {

#define REQ(R, m) CORVANE_FIELD_REQUIRED(R, m)
#define OPT(R, m) CORVANE_FIELD(R, m)
#define DEF(R, ...)                                               \
    template <>                                                   \
    struct RecordDef<R> {                                         \
        static constexpr std::string_view name = #R;              \
        static R defaults() { return R{}; }                       \
        static std::span<const FieldDef<R>> fields() {            \
            static const FieldDef<R> f[] = {__VA_ARGS__};         \
            return f;                                             \
        }                                                         \
    };

DEF(Stats, REQ(Stats, trades), REQ(Stats, wins), REQ(Stats, losses), REQ(Stats, win_rate), REQ(Stats, avg_win_r),
    REQ(Stats, avg_loss_r), REQ(Stats, expectancy_r), REQ(Stats, profit_factor), REQ(Stats, net_r), REQ(Stats, net_pct),
    REQ(Stats, cagr_pct), REQ(Stats, max_dd_pct), REQ(Stats, sharpe), REQ(Stats, sortino), REQ(Stats, avg_bars),
    REQ(Stats, max_losing_streak), REQ(Stats, exposure_pct), REQ(Stats, best_r), REQ(Stats, worst_r),
    REQ(Stats, start_equity), REQ(Stats, end_equity), REQ(Stats, years))
DEF(SideStats, REQ(SideStats, trades), REQ(SideStats, win_rate), REQ(SideStats, expectancy_r), REQ(SideStats, net_r),
    REQ(SideStats, profit_factor))
DEF(Trade, REQ(Trade, side), REQ(Trade, entry_time), REQ(Trade, exit_time), REQ(Trade, entry), REQ(Trade, exit),
    REQ(Trade, stop), REQ(Trade, target), REQ(Trade, r), REQ(Trade, pnl_pct), REQ(Trade, bars), REQ(Trade, reason),
    REQ(Trade, mfe_r), REQ(Trade, mae_r))
DEF(Window, REQ(Window, from), REQ(Window, to), REQ(Window, trades), REQ(Window, expectancy_r), REQ(Window, net_r))
DEF(CostEffect, OPT(CostEffect, gross_expectancy_r), OPT(CostEffect, net_expectancy_r),
    OPT(CostEffect, round_trip_points), OPT(CostEffect, cost_share_pct))
DEF(Trust, OPT(Trust, grade), OPT(Trust, confidence), OPT(Trust, windows), OPT(Trust, positive_windows),
    OPT(Trust, windows_adequate), OPT(Trust, oos_efficiency_pct), OPT(Trust, double_cost_expectancy_r))
DEF(Provenance, REQ(Provenance, source), REQ(Provenance, timeframe), REQ(Provenance, bars), REQ(Provenance, first),
    REQ(Provenance, last), REQ(Provenance, years), REQ(Provenance, gap_count), REQ(Provenance, largest_gaps),
    REQ(Provenance, sunday_bars), REQ(Provenance, spread_model), REQ(Provenance, stress_covered))
DEF(Part, REQ(Part, name), REQ(Part, points), REQ(Part, max), REQ(Part, note))
DEF(Significance, REQ(Significance, t_stat), REQ(Significance, luck_pct))
DEF(MonteCarlo, REQ(MonteCarlo, runs), REQ(MonteCarlo, net_p5_pct), REQ(MonteCarlo, net_p50_pct),
    REQ(MonteCarlo, net_p95_pct), REQ(MonteCarlo, loss_prob_pct), REQ(MonteCarlo, dd_p50_pct),
    REQ(MonteCarlo, dd_p95_pct), REQ(MonteCarlo, streak_p95), OPT(MonteCarlo, max_loss_hit_pct),
    OPT(MonteCarlo, without_best))
DEF(Sensitivity, REQ(Sensitivity, what), REQ(Sensitivity, points), REQ(Sensitivity, robust))
DEF(Expect, REQ(Expect, trades_per_month), REQ(Expect, losing_streak_typical), REQ(Expect, losing_streak_bad),
    REQ(Expect, drawdown_typical_pct), REQ(Expect, drawdown_bad_pct), REQ(Expect, annualised),
    REQ(Expect, yearly_p5_pct), REQ(Expect, yearly_p50_pct), REQ(Expect, yearly_p95_pct))
DEF(Robustness, REQ(Robustness, confidence), REQ(Robustness, grade), REQ(Robustness, parts),
    REQ(Robustness, significance), REQ(Robustness, monte_carlo), REQ(Robustness, windows),
    REQ(Robustness, positive_windows), REQ(Robustness, sensitivity), REQ(Robustness, double_cost_expectancy_r),
    OPT(Robustness, oos_efficiency_pct), OPT(Robustness, windows_adequate), REQ(Robustness, expect),
    REQ(Robustness, narrative))
DEF(CostSummary, REQ(CostSummary, gross_expectancy_r), REQ(CostSummary, net_expectancy_r),
    REQ(CostSummary, gross_sharpe), REQ(CostSummary, net_sharpe), REQ(CostSummary, gross_edge_points),
    REQ(CostSummary, round_trip_points), OPT(CostSummary, cost_share_pct), REQ(CostSummary, cost_sharpe),
    REQ(CostSummary, within_budget), REQ(CostSummary, gross_equity))
DEF(DailyMoments, REQ(DailyMoments, n), REQ(DailyMoments, mean), REQ(DailyMoments, sd), REQ(DailyMoments, skew),
    REQ(DailyMoments, kurt))
DEF(Overfit, REQ(Overfit, trials), REQ(Overfit, years), REQ(Overfit, annual_sharpe), REQ(Overfit, expected_max_sharpe),
    OPT(Overfit, psr), OPT(Overfit, dsr), OPT(Overfit, min_btl_years), REQ(Overfit, verdict),
    OPT(Overfit, trials_unknown))
DEF(BacktestResult, REQ(BacktestResult, config), REQ(BacktestResult, stats), REQ(BacktestResult, longs),
    REQ(BacktestResult, shorts), REQ(BacktestResult, in_sample), REQ(BacktestResult, out_of_sample),
    REQ(BacktestResult, split_time), OPT(BacktestResult, straddle_trades), REQ(BacktestResult, equity),
    REQ(BacktestResult, monthly), REQ(BacktestResult, trades), REQ(BacktestResult, bars_tested),
    REQ(BacktestResult, first), REQ(BacktestResult, last), REQ(BacktestResult, buy_hold_pct),
    REQ(BacktestResult, warnings), REQ(BacktestResult, verdict), OPT(BacktestResult, robustness),
    OPT(BacktestResult, costs), OPT(BacktestResult, provenance), OPT(BacktestResult, assumptions),
    OPT(BacktestResult, daily), OPT(BacktestResult, overfit), OPT(BacktestResult, sim_version),
    OPT(BacktestResult, data_hash))

#undef DEF
#undef REQ
#undef OPT

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(Stats)
CORVANE_RECORD_IO_IMPL(SideStats)
CORVANE_RECORD_IO_IMPL(Trade)
CORVANE_RECORD_IO_IMPL(Window)
CORVANE_RECORD_IO_IMPL(CostEffect)
CORVANE_RECORD_IO_IMPL(Trust)
CORVANE_RECORD_IO_IMPL(Provenance)
CORVANE_RECORD_IO_IMPL(Part)
CORVANE_RECORD_IO_IMPL(Significance)
CORVANE_RECORD_IO_IMPL(MonteCarlo)
CORVANE_RECORD_IO_IMPL(Sensitivity)
CORVANE_RECORD_IO_IMPL(Expect)
CORVANE_RECORD_IO_IMPL(Robustness)
CORVANE_RECORD_IO_IMPL(CostSummary)
CORVANE_RECORD_IO_IMPL(DailyMoments)
CORVANE_RECORD_IO_IMPL(Overfit)
CORVANE_RECORD_IO_IMPL(BacktestResult)
