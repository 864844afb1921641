#pragma once
// A plain second implementation of the backtest's bar loop, kept only to check the engine in tests
// and benchmarks. It follows the written fill rules step by step and favours obviousness over
// speed: each bar's direction is recomputed from the compiled signals, each swap day is walked
// one by one, each bar time is read again where it is needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/market/bars.hpp"

namespace corvane::ref_sim {

struct Result {
    std::vector<backtest_model::Trade> trades;
    std::vector<std::pair<std::int64_t, double>> equity;
    std::optional<backtest::OpenTrade> open;
    std::optional<backtest::QueuedEntry> queued;
    double equity_now = 0;
};

inline Result simulate(const backtest::BacktestData& data, const backtest_model::StrategyConfig& cfg,
                       const backtest::CompiledSignals& sig, bool keep_open) {
    const auto& bars = data.test.bars;
    const std::size_t count = bars.size();
    const double pt = std::pow(10.0, -data.digits);
    auto clamp0 = [](double v) { return v > 0 ? v : 0.0; };  // NaN and negatives to 0
    const double spread = clamp0(cfg.costs.spread_points) * pt;
    const double slip = clamp0(cfg.costs.slippage_points) * pt;
    const double stop_slip = cfg.costs.stop_slippage_points > 0 ? cfg.costs.stop_slippage_points * pt : slip;
    const double commission = clamp0(cfg.costs.commission_points) * pt;
    int triple_day = 2;
    if (cfg.costs.triple_swap_day.has_value() && cfg.costs.triple_swap_day.value() < 5)
        triple_day = cfg.costs.triple_swap_day.value();
    double risk_pct = cfg.risk_pct;
    if (std::isnan(risk_pct) || risk_pct < 0.01) risk_pct = 0.01;
    if (risk_pct > 100) risk_pct = 100;
    const double fraction = risk_pct / 100;
    double start = cfg.start_equity;
    if (std::isnan(start) || start < 1) start = 1;
    const unsigned s_from = cfg.session_from % 24, s_to = cfg.session_to % 24;

    auto time_at = [&](std::size_t i) -> std::int64_t { return market::parse_mt_time(bars[i].time).value_or(0); };
    auto day_of = [](std::int64_t t) {
        std::int64_t d = t / 86400;
        if (t % 86400 != 0 && t < 0) d -= 1;
        return d;
    };
    auto direction_at = [&](std::size_t i) { return backtest::combined_signal(sig, cfg, i); };

    std::vector<std::int64_t> all_times(count);
    for (std::size_t k = 0; k < count; ++k) all_times[k] = time_at(k);

    std::size_t begin = 0;
    const auto from = market::parse_mt_time(cfg.from);
    if (from) {
        begin = count;
        for (std::size_t i = 0; i < count; ++i)
            if (time_at(i) >= *from) {
                begin = i;
                break;
            }
    }

    struct Pos {
        double dir, entry, stop, first_stop, target, risk;
        std::size_t at;
        std::string kind;
        double best, worst, swap;
        unsigned held;
        std::string leave;  // exit at the next open, "" for none
    };
    std::optional<Pos> pos;
    bool has_pending = false;
    double pending_dir = 0, pending_risk = 0;
    Result res;
    res.equity_now = start;

    auto book = [&](std::size_t at, const std::string& why, double price) {
        Pos& p = *pos;
        const double r = (p.dir * (price - p.entry) - commission + p.swap * pt) / p.risk;
        double change = fraction * r;
        if (change < -1) change = -1;
        res.equity_now = res.equity_now * (1 + change);
        backtest_model::Trade t;
        t.side = p.dir > 0 ? "long" : "short";
        t.entry_time = bars[p.at].time;
        t.exit_time = bars[at].time;
        t.reason = why;
        t.entry = p.entry;
        t.exit = price;
        t.stop = p.first_stop;
        t.target = p.target;
        t.r = r;
        t.pnl_pct = 100 * change;
        t.mfe_r = p.best;
        t.mae_r = p.worst;
        t.bars = p.held;
        res.trades.push_back(t);
        pos.reset();
    };

    for (std::size_t i = begin; i < count; ++i) {
        const auto& b = bars[i];
        if (pos && i > 0) {
            const double rate = pos->dir > 0 ? cfg.costs.swap_long_points : cfg.costs.swap_short_points;
            for (std::int64_t d = day_of(time_at(i - 1)); d < day_of(time_at(i)); ++d) {
                const std::int64_t wd = ((d + 3) % 7 + 7) % 7;
                if (wd == 5 || wd == 6) continue;
                pos->swap += (wd == triple_day ? 3 : 1) * rate;
            }
        }
        if (pos && !pos->leave.empty()) {
            book(i, pos->leave, pos->dir > 0 ? b.open - slip : b.open + spread + slip);
        }
        if (!pos && has_pending) {
            Pos p;
            p.dir = pending_dir;
            p.entry = p.dir > 0 ? b.open + spread + slip : b.open - slip;
            p.risk = pending_risk;
            p.stop = p.entry - p.dir * p.risk;
            p.first_stop = p.stop;
            p.target = cfg.exits.tp_r > 0 ? p.entry + p.dir * p.risk * cfg.exits.tp_r : 0;
            p.at = i;
            p.kind = "stop";
            p.best = p.worst = p.swap = 0;
            p.held = 0;
            pos = p;
            has_pending = false;
        }
        if (pos) {
            Pos& p = *pos;
            const double add = p.dir > 0 ? 0 : spread;
            const double lo = b.low + add, hi = b.high + add, op = b.open + add, cl = b.close + add;
            if (p.dir > 0) {
                p.best = std::max(p.best, (hi - p.entry) / p.risk);
                p.worst = std::max(p.worst, (p.entry - lo) / p.risk);
            } else {
                p.best = std::max(p.best, (p.entry - lo) / p.risk);
                p.worst = std::max(p.worst, (hi - p.entry) / p.risk);
            }
            const bool gap = p.held > 0 && (p.dir > 0 ? op <= p.stop : op >= p.stop);
            const bool stop_hit = p.dir > 0 ? lo <= p.stop : hi >= p.stop;
            const bool target_hit = p.target != 0 && (p.dir > 0 ? hi >= p.target : lo <= p.target);
            if (gap) {
                book(i, "gap through stop", op - p.dir * stop_slip);
            } else if (stop_hit) {
                book(i, p.kind, p.stop - p.dir * stop_slip);
            } else if (target_hit) {
                book(i, "target", p.target);
            } else {
                if (cfg.exits.breakeven_r > 0 && p.dir * (cl - p.entry) / p.risk >= cfg.exits.breakeven_r) {
                    const bool beyond = p.dir > 0 ? p.entry > p.stop : p.entry < p.stop;
                    if (beyond) {
                        p.stop = p.entry;
                        p.kind = "breakeven";
                    }
                }
                if (cfg.exits.trail_atr > 0 && std::isfinite(sig.atr[i])) {
                    const double c = cl - p.dir * cfg.exits.trail_atr * sig.atr[i];
                    if (p.dir > 0 ? c > p.stop : c < p.stop) {
                        p.stop = c;
                        p.kind = "trailing stop";
                    }
                }
                if (cfg.exits.exit_on_opposite && direction_at(i) == -p.dir) p.leave = "opposite signal";
                p.held += 1;
                if (cfg.exits.max_bars > 0 && p.held >= cfg.exits.max_bars) p.leave = "time limit";
            }
        }
        const bool at_end = i == count - 1;
        const bool may_decide = !at_end || keep_open;
        if (may_decide && (!pos || !pos->leave.empty())) {
            const int s = direction_at(i);
            bool go = true;
            if (cfg.entry == "new_signal" && i > 0 && s == direction_at(i - 1)) go = false;
            if (cfg.direction == "long" && !(s > 0)) go = false;
            if (cfg.direction == "short" && !(s < 0)) go = false;
            if (cfg.direction != "long" && cfg.direction != "short" && s == 0) go = false;
            if (pos && s != -pos->dir) go = false;
            if (go && !backtest::filters_pass(sig.filters, i)) go = false;
            if (go && s_from != s_to) {
                const std::int64_t t = time_at(i);
                const std::int64_t h = (t - day_of(t) * 86400) / 3600;
                const bool inside = s_from < s_to ? (h >= s_from && h < s_to) : (h >= s_from || h < s_to);
                if (!inside) go = false;
            }
            if (go && !backtest::fundamentals_pass(data, cfg.fundamentals, all_times, i, static_cast<std::int8_t>(s)))
                go = false;
            if (go) {
                const double dist = cfg.exits.sl_points > 0 ? cfg.exits.sl_points * pt : cfg.exits.sl_atr * sig.atr[i];
                if (std::isfinite(dist) && dist > 0) {
                    has_pending = true;
                    pending_dir = s;
                    pending_risk = dist;
                }
            }
        }
        double value = res.equity_now;
        if (pos) {
            const double cl = pos->dir > 0 ? b.close : b.close + spread;
            const double r = (pos->dir * (cl - pos->entry) + pos->swap * pt) / pos->risk;
            value = value * (1 + std::max(fraction * r, -1.0));
        }
        res.equity.emplace_back(time_at(i), value);
    }
    if (begin >= count) return res;
    if (keep_open) {
        if (pos) {
            backtest::OpenTrade o;
            o.side = pos->dir > 0 ? "long" : "short";
            o.entry_time = bars[pos->at].time;
            o.entry = pos->entry;
            o.stop = pos->stop;
            o.initial_stop = pos->first_stop;
            o.target = pos->target;
            o.stop_kind = pos->kind;
            o.bars = pos->held;
            const double cl = pos->dir > 0 ? bars.back().close : bars.back().close + spread;
            o.open_r = (pos->dir * (cl - pos->entry) + pos->swap * pt) / pos->risk;
            o.mfe_r = pos->best;
            o.mae_r = pos->worst;
            if (!pos->leave.empty()) o.exit_next_open = pos->leave;
            res.open = o;
        }
        if (has_pending)
            res.queued = backtest::QueuedEntry{pending_dir > 0 ? "long" : "short", bars.back().time, pending_risk};
        return res;
    }
    if (pos) {
        book(count - 1, "end of data", pos->dir > 0 ? bars.back().close : bars.back().close + spread);
        res.equity.back().second = res.equity_now;
    }
    return res;
}

}  // namespace corvane::ref_sim
