#include "agents/backtest/run.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/fundamentals.hpp"
#include "agents/backtest/package/price_text.hpp"
#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/robust/report.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest/texts.hpp"
#include "agents/indicators/catalogue.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::BacktestResult;
using backtest_model::StrategyConfig;

constexpr std::string_view kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};

double non_negative(double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); }

std::string day_text(std::int64_t day) {
    const std::string t = market::format_mt_time(day * 86400);
    if (t.size() < 10) return {};
    std::string d = t.substr(0, 10);
    std::replace(d.begin(), d.end(), '.', '-');
    return d;
}

}  // namespace

std::string backtest_data_hash(const BacktestData& data, std::string_view timeframe) {
    std::vector<SeriesView> series;
    series.reserve(data.extra.size() + 1);
    series.push_back({timeframe, data.test.bars, data.test.seconds, kNoTime});
    for (const auto& [name, s] : data.extra) series.push_back({name, s.bars, s.seconds, kNoTime});
    std::vector<FundsRow> funds;
    funds.reserve(data.positioning.size());
    for (const auto& p : data.positioning) funds.push_back({p.day, p.net, p.pct});
    return prices_data_hash_of(series, funds, data.rates, static_cast<std::uint32_t>(std::max(data.digits, 0)));
}

std::vector<std::string> backtest_assumptions(const StrategyConfig& config, std::int32_t digits) {
    const auto& c = config.costs;
    using text::number_text;
    std::vector<std::string> out;
    out.emplace_back("Signals are read on closed bars and filled at the next bar's open (no look-ahead).");
    out.push_back(fmt::format(
        "Longs buy at bid + {} points of spread and pay {} points of slippage on market fills; sells get the bid.",
        number_text(c.spread_points), number_text(c.slippage_points)));
    out.push_back(fmt::format(
        "Stops are checked bar by bar with the stop before the target when one bar touches both, and slip {} points "
        "against you; targets fill at their price (limit orders).",
        number_text(c.stop_slippage_points > 0 ? c.stop_slippage_points : c.slippage_points)));
    out.push_back(fmt::format("Commission {} points per round trip.", number_text(c.commission_points)));
    if (c.swap_long_points == 0 && c.swap_short_points == 0) {
        out.emplace_back(
            "No overnight swap is modelled: set your broker's swaps under Costs for strategies that hold overnight.");
    } else {
        const std::size_t day = c.triple_swap_day && *c.triple_swap_day < 5 ? *c.triple_swap_day : 2;
        out.push_back(fmt::format(
            "Swaps of {} (long) / {} (short) points per broker day held, \u00d73 at the {} rollover, none on weekends.",
            number_text(c.swap_long_points), number_text(c.swap_short_points), kWeekdays[day]));
    }
    out.emplace_back(
        "The spread is constant: it does not widen at rollover, on Sunday open or around releases, so costs at those "
        "hours are understated.");
    out.push_back(fmt::format(
        "Bars are the broker's bid prices with {} digits; intrabar order of highs and lows is unknown, so a bar that "
        "touches both levels counts as the stop.",
        digits));
    out.push_back(fmt::format(
        "Position size is {}% of equity at risk per trade with fixed-fractional compounding; no margin, swap-type or "
        "lot-step rounding effects.",
        number_text(config.risk_pct)));
    return out;
}

Result<BacktestResult> run_backtest(const BacktestData& data, const StrategyConfig& config, bool with_robustness) {
    CORVANE_TRY(compiled, compile_strategy_signals(data, config));
    const auto directions = combined_directions(*compiled, config);
    BacktestResult r = backtest_result_texts(data, config, simulate_bars(data, config, *compiled, directions, false));
    r.data_hash = backtest_data_hash(data, config.timeframe);

    StrategyConfig free = config;
    free.costs.spread_points = 0;
    free.costs.slippage_points = 0;
    free.costs.commission_points = 0;
    free.costs.stop_slippage_points = 0;
    free.costs.swap_long_points = 0;
    free.costs.swap_short_points = 0;
    free.costs.triple_swap_day.reset();
    const BacktestResult gross = backtest_result_texts(data, free, simulate_bars(data, free, *compiled, directions, false));

    backtest_model::CostSummary cs;
    cs.gross_expectancy_r = gross.stats.expectancy_r;
    cs.net_expectancy_r = r.stats.expectancy_r;
    cs.gross_sharpe = gross.stats.sharpe;
    cs.net_sharpe = r.stats.sharpe;
    const double point = std::pow(10.0, -static_cast<double>(data.digits));
    double edge = 0;
    for (const auto& t : gross.trades) edge += (t.side == "long" ? 1.0 : -1.0) * (t.exit - t.entry) / point;
    if (!gross.trades.empty()) edge /= static_cast<double>(gross.trades.size());
    const auto& c = config.costs;
    const double round_trip =
        non_negative(c.spread_points) + non_negative(c.commission_points) + 2 * non_negative(c.slippage_points);
    cs.gross_edge_points = text::round_dp(edge, 2);
    cs.round_trip_points = text::round_dp(round_trip, 2);
    if (edge > 0) cs.cost_share_pct = text::round_dp(100.0 * round_trip / edge, 2);
    const double cost_sharpe = cs.gross_sharpe - cs.net_sharpe;
    cs.cost_sharpe = text::round_dp(cost_sharpe, 2);
    cs.within_budget = !(cs.gross_sharpe > 0) || cost_sharpe <= cs.gross_sharpe / 3 + 1e-9;
    for (const auto& [label, equity, dd] : gross.equity) cs.gross_equity.emplace_back(label, equity);

    if (cs.gross_sharpe > 0 && cost_sharpe > cs.gross_sharpe / 3)
        r.warnings.push_back(fmt::format(
            "Costs take {} of the gross Sharpe {}: more than the one-third budget. Trade less often or on a slower "
            "timeframe.",
            fixed_text(cost_sharpe, 2), fixed_text(cs.gross_sharpe, 2)));
    if (cs.cost_share_pct && *cs.cost_share_pct > 50)
        r.warnings.push_back(fmt::format(
            "The average gross edge per trade ({} points) is under twice the round-trip cost ({} points): a small "
            "change in spread erases it.",
            fixed_text(edge, 0), fixed_text(round_trip, 0)));
    const auto live = live_only_fundamental_labels(config.fundamentals);
    if (!live.empty()) {
        std::string joined;
        for (std::size_t k = 0; k < live.size(); ++k) {
            if (k) joined += ", ";
            joined += live[k];
        }
        r.warnings.push_back(fmt::format(
            "Not tested here: {} (live-only fundamental filters; they pass in the backtest and are checked when the "
            "rule runs). The live rule will trade less than this test.",
            joined));
    }
    if (uses_backtest_fundamentals(config) && (!data.positioning.empty() || !data.rates.empty())) {
        std::int64_t first = INT64_MAX;
        if (!data.positioning.empty()) first = std::min(first, data.positioning.front().day);
        if (!data.rates.empty()) first = std::min(first, data.rates.front().t);
        r.warnings.push_back(fmt::format(
            "The positioning and rates filters have data from {}; before that they block every entry.", day_text(first)));
    }
    r.costs = std::move(cs);
    r.assumptions = backtest_assumptions(config, data.digits);
    if (with_robustness) r.robustness = backtest_robustness_report(r, data, *compiled);

    for (std::size_t k = 0; k < config.signals.size(); ++k) {
        const auto& values = compiled->signals[k].values;
        if (std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); })) continue;
        const auto& rule = config.signals[k];
        if (rule.id == "desk_score") {
            r.warnings.emplace_back(
                "The desk score never had enough history: it needs about 200 daily bars. Download D1 (and H4) history "
                "for this symbol too.");
            continue;
        }
        const auto* def = indicators::find_indicator(rule.id);
        const std::string name = def ? std::string(def->name) : rule.id;
        const std::string on = rule.timeframe.empty() ? std::string() : " on " + rule.timeframe;
        r.warnings.push_back(fmt::format("{}{} never had enough history to give a signal.", name, on));
    }
    return r;
}

}  // namespace corvane::backtest
