#include "agents/backtest/simulate.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::backtest {

namespace {

using backtest_model::StrategyConfig;
using backtest_model::Trade;

double non_negative(double v) { return std::isnan(v) ? 0.0 : std::max(v, 0.0); }

struct Position {
    double direction = 0;
    double entry = 0;
    double stop = 0;
    double initial_stop = 0;
    double target = 0;
    double risk = 0;
    std::size_t entry_bar = 0;
    const char* stop_kind = "stop";
    double mfe = 0;
    double mae = 0;
    double swap_points = 0;
    std::uint32_t bars = 0;
    const char* exit_next_open = nullptr;
};

struct Pending {
    std::int8_t direction = 0;
    double risk = 0;
};

struct Run {
    const BacktestData& data;
    double point;
    double commission;
    double risk_fraction;
    SimulationRun out;

    void close(Position& pos, std::size_t exit_bar, const char* reason, double exit) {
        const double r = (pos.direction * (exit - pos.entry) - commission + pos.swap_points * point) / pos.risk;
        const double p = std::max(risk_fraction * r, -1.0);
        out.realised_equity *= 1.0 + p;
        Trade t;
        t.side = pos.direction > 0 ? "long" : "short";
        t.entry_time = data.test.bars[pos.entry_bar].time;
        t.exit_time = data.test.bars[exit_bar].time;
        t.entry = pos.entry;
        t.exit = exit;
        t.stop = pos.initial_stop;
        t.target = pos.target;
        t.r = r;
        t.pnl_pct = 100.0 * p;
        t.bars = pos.bars;
        t.reason = reason;
        t.mfe_r = pos.mfe;
        t.mae_r = pos.mae;
        out.trades.push_back(std::move(t));
    }
};

bool in_session(std::int64_t t, std::uint32_t from, std::uint32_t to) {
    if (from == to) return true;
    const std::int64_t h = (t % 86400 + 86400) % 86400 / 3600;
    if (from < to) return h >= from && h < to;
    return h >= from || h < to;
}

}  // namespace

double swap_nights(std::int64_t d0, std::int64_t d1, int triple_day) {
    if (d1 <= d0) return 0;
    const std::int64_t span = d1 - d0;
    double nights = static_cast<double>(span / 7) * 7.0;  // four plain weekdays and one triple per week
    for (std::int64_t d = d0 + (span / 7) * 7; d < d1; ++d) {
        const std::int64_t w = ((d + 3) % 7 + 7) % 7;
        if (w >= 5) continue;
        nights += w == triple_day ? 3.0 : 1.0;
    }
    return nights;
}

SimulationRun simulate_bars(const BacktestData& data, const StrategyConfig& config, const CompiledSignals& compiled,
                            std::span<const std::int8_t> directions, bool keep_open) {
    const auto& bars = data.test.bars;
    const std::size_t n = bars.size();
    const auto& costs = config.costs;
    const auto& exits = config.exits;
    const double point = std::pow(10.0, -static_cast<double>(data.digits));
    const double spread = non_negative(costs.spread_points) * point;
    const double slippage = non_negative(costs.slippage_points) * point;
    const double stop_slippage = costs.stop_slippage_points > 0 ? costs.stop_slippage_points * point : slippage;
    const int triple = costs.triple_swap_day && *costs.triple_swap_day < 5 ? *costs.triple_swap_day : 2;
    const double start_equity = std::isnan(config.start_equity) ? 1.0 : std::max(config.start_equity, 1.0);
    const double risk_pct = std::isnan(config.risk_pct) ? 0.01 : std::min(std::max(config.risk_pct, 0.01), 100.0);
    const std::uint32_t session_from = config.session_from % 24;
    const std::uint32_t session_to = config.session_to % 24;

    Run run{data, point, non_negative(costs.commission_points) * point, risk_pct / 100.0, {}};
    run.out.realised_equity = start_equity;

    // Times once; an unreadable time counts as 0.
    std::vector<std::int64_t> times(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = data.test.seconds[i] == kNoTime ? 0 : data.test.seconds[i];

    std::size_t first = 0;
    if (auto from = market::parse_mt_time(config.from)) {
        first = n;
        for (std::size_t i = 0; i < n; ++i)
            if (times[i] >= *from) {
                first = i;
                break;
            }
    }
    run.out.first_bar = first;
    run.out.bars_tested = n > first ? n - first : 0;
    run.out.equity.reserve(run.out.bars_tested);

    const bool new_signal = config.entry == "new_signal";
    const int want = config.direction == "long" ? 1 : config.direction == "short" ? -1 : 0;

    std::optional<Position> pos;
    std::optional<Pending> pending;
    for (std::size_t i = first; i < n; ++i) {
        const auto& bar = bars[i];
        // Swap nights since the previous bar.
        if (pos && i > 0) {
            const double rate = pos->direction > 0 ? costs.swap_long_points : costs.swap_short_points;
            if (rate != 0) {
                const double nights = swap_nights(market::floor_div(times[i - 1], 86400),
                                                  market::floor_div(times[i], 86400), triple);
                if (nights > 0) pos->swap_points += rate * nights;
            }
        }
        // Exit at the open.
        if (pos && pos->exit_next_open) {
            const double exit = pos->direction > 0 ? bar.open - slippage : bar.open + spread + slippage;
            run.close(*pos, i, pos->exit_next_open, exit);
            pos.reset();
        }
        // Entry at the open.
        if (!pos && pending) {
            Position p;
            p.direction = pending->direction;
            p.entry = p.direction > 0 ? bar.open + spread + slippage : bar.open - slippage;
            p.risk = pending->risk;
            p.stop = p.entry - p.direction * p.risk;
            p.initial_stop = p.stop;
            p.target = exits.tp_r > 0 ? p.entry + p.direction * p.risk * exits.tp_r : 0.0;
            p.entry_bar = i;
            pos = p;
            pending.reset();
        }
        // Inside the bar.
        if (pos) {
            const double lift = pos->direction > 0 ? 0.0 : spread;
            const double low = bar.low + lift, high = bar.high + lift, open = bar.open + lift;
            const double close = bar.close + lift;
            const double fav = pos->direction > 0 ? high - pos->entry : pos->entry - low;
            const double adv = pos->direction > 0 ? pos->entry - low : high - pos->entry;
            pos->mfe = std::max(pos->mfe, fav / pos->risk);
            pos->mae = std::max(pos->mae, adv / pos->risk);
            const bool is_long = pos->direction > 0;
            if (pos->bars > 0 && (is_long ? open <= pos->stop : open >= pos->stop)) {
                run.close(*pos, i, "gap through stop", open - pos->direction * stop_slippage);
                pos.reset();
            } else if (is_long ? low <= pos->stop : high >= pos->stop) {
                run.close(*pos, i, pos->stop_kind, pos->stop - pos->direction * stop_slippage);
                pos.reset();
            } else if (pos->target != 0 && (is_long ? high >= pos->target : low <= pos->target)) {
                run.close(*pos, i, "target", pos->target);
                pos.reset();
            } else {
                if (exits.breakeven_r > 0 && pos->direction * (close - pos->entry) / pos->risk >= exits.breakeven_r &&
                    (is_long ? pos->entry > pos->stop : pos->entry < pos->stop)) {
                    pos->stop = pos->entry;
                    pos->stop_kind = "breakeven";
                }
                if (exits.trail_atr > 0 && i < compiled.atr.size() && std::isfinite(compiled.atr[i])) {
                    const double candidate = close - pos->direction * exits.trail_atr * compiled.atr[i];
                    if (is_long ? candidate > pos->stop : candidate < pos->stop) {
                        pos->stop = candidate;
                        pos->stop_kind = "trailing stop";
                    }
                }
                if (exits.exit_on_opposite && directions[i] == -static_cast<std::int8_t>(pos->direction))
                    pos->exit_next_open = "opposite signal";
                pos->bars += 1;
                run.out.bars_in_market += 1;
                if (exits.max_bars > 0 && pos->bars > exits.max_bars - 1) pos->exit_next_open = "time limit";
            }
        }
        // Entry decision on the close.
        const bool last = i + 1 == n;
        if ((!last || keep_open) && (!pos || pos->exit_next_open)) {
            const std::int8_t s = directions[i];
            bool ok = !new_signal || i == 0 || s != directions[i - 1];
            ok = ok && (want > 0 ? s > 0 : want < 0 ? s < 0 : s != 0);
            if (ok && pos) ok = s == -static_cast<std::int8_t>(pos->direction);
            ok = ok && filters_pass(compiled.filters, i);
            ok = ok && in_session(times[i], session_from, session_to);
            ok = ok && fundamentals_pass(data, config.fundamentals, times, i, s);
            if (ok) {
                const double risk = exits.sl_points > 0 ? exits.sl_points * point
                                                        : exits.sl_atr * (i < compiled.atr.size()
                                                                              ? compiled.atr[i]
                                                                              : std::numeric_limits<double>::quiet_NaN());
                if (std::isfinite(risk) && risk > 0) pending = Pending{s, risk};
            }
        }
        // Equity point.
        double e = run.out.realised_equity;
        if (pos) {
            const double close = pos->direction > 0 ? bar.close : bar.close + spread;
            const double r = (pos->direction * (close - pos->entry) + pos->swap_points * point) / pos->risk;
            e *= 1.0 + std::max(run.risk_fraction * r, -1.0);
        }
        run.out.equity.push_back({times[i], e});
    }

    if (run.out.bars_tested == 0) return std::move(run.out);
    if (keep_open) {
        const auto& last = bars[n - 1];
        if (pos) {
            OpenTrade o;
            o.side = pos->direction > 0 ? "long" : "short";
            o.entry_time = bars[pos->entry_bar].time;
            o.entry = pos->entry;
            o.stop = pos->stop;
            o.initial_stop = pos->initial_stop;
            o.target = pos->target;
            o.stop_kind = pos->stop_kind;
            o.bars = pos->bars;
            const double close = pos->direction > 0 ? last.close : last.close + spread;
            o.open_r = (pos->direction * (close - pos->entry) + pos->swap_points * point) / pos->risk;
            o.mfe_r = pos->mfe;
            o.mae_r = pos->mae;
            if (pos->exit_next_open) o.exit_next_open = pos->exit_next_open;
            run.out.open = std::move(o);
        }
        if (pending) run.out.queued = QueuedEntry{pending->direction > 0 ? "long" : "short", last.time, pending->risk};
        return std::move(run.out);
    }
    if (pos) {
        const auto& last = bars[n - 1];
        run.close(*pos, n - 1, "end of data", pos->direction > 0 ? last.close : last.close + spread);
        run.out.equity.back().equity = run.out.realised_equity;
    }
    return std::move(run.out);
}

}  // namespace corvane::backtest
