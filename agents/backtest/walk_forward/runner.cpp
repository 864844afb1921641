#include "agents/backtest/walk_forward/runner.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/run.hpp"
#include "agents/backtest/runs/results_store.hpp"
#include "agents/backtest/setting_path.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest/statistics.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest_model/trade_fingerprint.hpp"
#include "agents/market/bars.hpp"
#include "agents/records/savepoint.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

using corvane::backtest::Holdout;
using corvane::backtest::WfResult;
CORVANE_RECORD_IO(Holdout)
CORVANE_RECORD_IO(WfResult)

namespace corvane::backtest {

using backtest_model::StrategyConfig;
using backtest_model::Trade;

namespace {

constexpr std::string_view kInsertWalkForward =
    "INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, holdout, holdout_from_t, holdout_to_t, "
    "sim_version, data_hash)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kInsertView =
    "INSERT INTO holdout_views (kind, wf_id, symbol, tf, from_t, to_t, viewed_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kNoBars = "no bars from the From date: download more history or move the From date back";
constexpr std::string_view kTooShort =
    "the period is too short for this many windows: use fewer windows, a shorter training length, or more history";
constexpr std::string_view kStopped = "the walk-forward was stopped";

double r3(double v) { return text::round_dp(v, 3); }
std::int64_t time_of(std::string_view t) { return market::parse_mt_time(t).value_or(0); }

Status check_axis(const StrategyConfig& config, const Axis& axis) {
    if (axis.values.empty()) return fail(fmt::format("give at least one value for {}", axis.target));
    for (double v : axis.values)
        if (!std::isfinite(v)) return fail(fmt::format("a value for {} isn't a number", axis.target));
    StrategyConfig copy = config;
    return set_setting_by_path(copy, axis.target, axis.values.front());
}

std::size_t first_at_or_after(const std::vector<std::int64_t>& times, std::int64_t t) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

// One simulated combination over the whole period.
struct Combination {
    StrategyConfig config;
    const CompiledSignals* signals = nullptr;
    std::vector<Trade> trades;
};

}  // namespace

Status check_wf_spec(const WfSpec& spec) {
    if (spec.axes.empty() || spec.axes.size() > 2) return fail("choose one or two settings to vary");
    CORVANE_TRY(first, check_axis(spec.config, spec.axes[0]));
    if (spec.axes.size() == 2) {
        CORVANE_TRY(second, check_axis(spec.config, spec.axes[1]));
        if (spec.axes[0].target == spec.axes[1].target) return fail("choose two different settings");
    }
    std::size_t count = 1;
    for (const auto& a : spec.axes) count *= a.values.size();
    if (count > kMaxWfCombinations)
        return fail(fmt::format("{} combinations: at most {}. Use fewer values.", count, kMaxWfCombinations));
    if (spec.objective != "net_r" && spec.objective != "profit_factor" && spec.objective != "expectancy_r")
        return fail(fmt::format("unknown objective {}", spec.objective));
    if (spec.mode != "rolling" && spec.mode != "expanding") return fail("the windows are rolling or expanding");
    if (spec.windows < 2 || spec.windows > 12) return fail("use 2 to 12 test windows");
    if (spec.train_segments < 1 || spec.train_segments > 10) return fail("training is 1 to 10 window lengths");
    if (spec.embargo_bars > 500) return fail("the gap is at most 500 bars");
    if (!(spec.holdout_pct >= 0 && spec.holdout_pct <= 40)) return fail("the final holdout is 0 to 40% of the period");
    return {};
}

std::vector<std::vector<double>> wf_combinations(const std::vector<Axis>& axes) {
    std::vector<std::vector<double>> out{{}};
    for (const auto& axis : axes) {
        std::vector<std::vector<double>> next;
        for (const auto& prefix : out)
            for (double v : axis.values) {
                auto c = prefix;
                c.push_back(v);
                next.push_back(std::move(c));
            }
        out = std::move(next);
    }
    return out;
}

std::optional<double> objective_score(std::string_view objective, std::span<const double> rs) {
    if (rs.empty()) return std::nullopt;
    double sum = 0, gain = 0, loss = 0;
    bool has_loss = false;
    for (double r : rs) {
        sum += r;
        if (r > 0) gain += r;
        if (r < 0) {
            loss += r;
            has_loss = true;
        }
    }
    if (objective == "net_r") return sum;
    if (objective == "profit_factor") return has_loss ? gain / std::fabs(loss) : gain > 0 ? 99.0 : 0.0;
    return sum / static_cast<double>(rs.size());
}

std::string objective_label(std::string_view objective) {
    if (objective == "net_r") return "Total R";
    if (objective == "profit_factor") return "Profit factor";
    return "Average R per trade";
}

std::string setting_text(const std::vector<Axis>& axes, const std::vector<double>& values) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < axes.size() && i < values.size(); ++i)
        parts.push_back(fmt::format("{} = {}", axes[i].target, text::number_text(values[i])));
    return text::strings_join(parts, ", ");
}

std::optional<WfChoice> choose_setting(const WfSpec& spec, const std::vector<std::vector<Trade>>& trades,
                                       std::int64_t from, std::int64_t to) {
    const std::uint32_t need = std::max<std::uint32_t>(spec.min_trades, 1);
    std::optional<WfChoice> best;
    std::uint32_t eligible = 0;
    std::vector<double> rs;
    for (std::size_t k = 0; k < trades.size(); ++k) {
        rs.clear();
        std::uint32_t entered = 0;
        for (const auto& t : trades[k]) {
            const std::int64_t in = time_of(t.entry_time);
            if (in < from || in >= to) continue;
            ++entered;
            if (time_of(t.exit_time) < to) rs.push_back(t.r);
        }
        const auto closed = static_cast<std::uint32_t>(rs.size());
        if (closed < need) continue;
        ++eligible;
        const double score = objective_score(spec.objective, rs).value_or(0);
        if (!best || score > best->score + 1e-12) best = WfChoice{k, score, closed, entered - closed, 0};
    }
    if (best) best->eligible = eligible;
    return best;
}

std::vector<Trade> run_window_test(const BacktestData& data, const StrategyConfig& config, const CompiledSignals& signals,
                                   std::size_t first, std::size_t end, std::string_view close_reason) {
    const std::size_t n = data.test.size();
    if (first >= end || first >= n) return {};
    std::optional<BacktestData> cut;
    if (end < n) {
        cut.emplace();
        cut->test.bars.assign(data.test.bars.begin(), data.test.bars.begin() + static_cast<std::ptrdiff_t>(end));
        cut->test.seconds.assign(data.test.seconds.begin(), data.test.seconds.begin() + static_cast<std::ptrdiff_t>(end));
        cut->warnings = data.warnings;
        cut->positioning = data.positioning;
        cut->rates = data.rates;
        cut->extra = data.extra;
        cut->digits = data.digits;
    }
    const BacktestData& use = cut ? *cut : data;
    StrategyConfig c = config;
    c.from = data.test.bars[first].time;
    const auto directions = combined_directions(signals, c);
    auto run = simulate_bars(use, c, signals, directions, false);
    for (auto& t : run.trades)
        if (t.reason == "end of data") t.reason = std::string(close_reason);
    return std::move(run.trades);
}

TradeEquity trade_equity_curve(std::span<const Trade> trades, double start_equity) {
    TradeEquity out;
    const double e0 = std::isnan(start_equity) ? 1.0 : std::max(start_equity, 1.0);
    double e = e0, peak = e0, dd = 0;
    for (const auto& t : trades) {
        e *= 1 + t.pnl_pct / 100;
        peak = std::max(peak, e);
        dd = std::max(dd, (peak - e) / peak * 100);
        out.points.emplace_back(t.exit_time, std::round(100 * e) / 100);
    }
    if (!trades.empty()) {
        out.net_pct = std::round(100 * 100 * (e / e0 - 1)) / 100;
        out.max_dd_pct = std::round(100 * dd) / 100;
    }
    return out;
}

Result<WalkForwardRun> run_walk_forward(const WfSpec& spec, const BacktestData& data, std::stop_token stop) {
    CORVANE_TRY(checked, check_wf_spec(spec));
    const StrategyConfig& config = spec.config;
    const std::size_t n = data.test.size();
    std::vector<std::int64_t> times(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = data.test.seconds[i] == kNoTime ? 0 : data.test.seconds[i];
    const std::int64_t bar = market::timeframe_seconds(config.timeframe).value_or(3600);

    std::size_t s = 0;
    if (auto from = market::parse_mt_time(text::trim(config.from))) s = first_at_or_after(times, *from);
    if (n < 2 || s + 2 > n) return fail(std::string(kNoBars));
    const std::int64_t t0 = times[s];
    const std::int64_t end = times[n - 1] + bar;
    const std::int64_t cutoff =
        spec.holdout_pct == 0
            ? end
            : t0 + static_cast<std::int64_t>(std::trunc((1 - spec.holdout_pct / 100) * static_cast<double>(end - t0)));
    const std::int64_t segments = static_cast<std::int64_t>(spec.windows) + spec.train_segments;
    const std::int64_t unit = (cutoff - t0) / segments;
    if (unit <= (static_cast<std::int64_t>(spec.embargo_bars) + 10) * bar) return fail(std::string(kTooShort));
    auto b = [&](std::int64_t i) { return i < segments ? t0 + i * unit : cutoff; };

    // Every combination once over the whole period.
    bool per_combination = false;
    for (const auto& a : spec.axes) per_combination |= a.target.starts_with("signal.");
    std::optional<CompiledSignals> shared;
    if (!per_combination) {
        CORVANE_TRY(compiled, compile_strategy_signals(data, config));
        shared = std::move(*compiled);
    }
    const auto values = wf_combinations(spec.axes);
    std::vector<CompiledSignals> own;
    own.reserve(values.size());
    std::vector<Combination> combos;
    std::vector<std::vector<Trade>> trades;
    WfResult r;
    for (const auto& v : values) {
        if (stop.stop_requested()) return fail(std::string(kStopped));
        Combination c;
        c.config = config;
        for (std::size_t a = 0; a < spec.axes.size(); ++a) {
            CORVANE_TRY(applied, set_setting_by_path(c.config, spec.axes[a].target, v[a]));
        }
        if (per_combination) {
            CORVANE_TRY(compiled, compile_strategy_signals(data, c.config));
            own.push_back(std::move(*compiled));
            c.signals = &own.back();
        } else {
            c.signals = &*shared;
        }
        const auto directions = combined_directions(*c.signals, c.config);
        auto whole = build_backtest_result(data, c.config, simulate_bars(data, c.config, *c.signals, directions, false));
        GridPoint g;
        g.values = v;
        g.trades = whole.stats.trades;
        g.expectancy_r = whole.stats.expectancy_r;
        g.sharpe = whole.stats.sharpe;
        g.config = c.config;
        r.grid.push_back(std::move(g));
        trades.push_back(whole.trades);
        combos.push_back(std::move(c));
    }

    const std::uint32_t need = std::max<std::uint32_t>(spec.min_trades, 1);
    const std::int64_t train = spec.train_segments;
    std::vector<std::size_t> choices;
    std::vector<Trade> oos;
    std::uint32_t unchosen = 0, excluded = 0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(spec.windows); ++k) {
        if (stop.stop_requested()) return fail(std::string(kStopped));
        const std::int64_t w0 = b(k + train), w1 = b(k + train + 1);
        const std::int64_t train_start = spec.mode == "expanding" ? t0 : b(k);
        const std::size_t i0 = first_at_or_after(times, w0);
        const std::int64_t ck = i0 < n ? times[i0] : end;
        const std::size_t i1 = first_at_or_after(times, w1);
        WfWindow w;
        w.index = static_cast<std::uint32_t>(k + 1);
        w.train_from = market::format_mt_time(train_start);
        w.train_to = market::format_mt_time(ck);
        w.test_from = market::format_mt_time(i0 + spec.embargo_bars < n ? times[i0 + spec.embargo_bars] : w1);
        w.test_to = market::format_mt_time(w1);
        const auto choice = choose_setting(spec, trades, train_start, ck);
        if (!choice) {
            w.note = fmt::format(
                "No setting had {} training trades, so nothing was chosen and this window wasn't tested.", need);
            ++unchosen;
        } else {
            w.chosen = values[choice->index];
            w.train_score = r3(choice->score);
            w.train_trades = choice->closed;
            w.excluded_open = choice->excluded;
            w.eligible = choice->eligible;
            excluded += choice->excluded;
            choices.push_back(choice->index);
            const std::size_t first = i0 + spec.embargo_bars;
            if (first < i1) {
                const auto& c = combos[choice->index];
                auto tested = run_window_test(data, c.config, *c.signals, first, i1, "end of window");
                w.test = side_stats(tested);
                oos.insert(oos.end(), tested.begin(), tested.end());
            } else {
                w.note = "The gap after the cutoff covers the whole test window: nothing was tested.";
            }
        }
        r.windows.push_back(std::move(w));
    }

    std::stable_sort(oos.begin(), oos.end(),
                     [](const Trade& a, const Trade& b) { return time_of(a.entry_time) < time_of(b.entry_time); });
    r.oos = side_stats(oos);
    auto curve = trade_equity_curve(oos, config.start_equity);
    r.oos_net_pct = curve.net_pct;
    r.oos_max_dd_pct = curve.max_dd_pct;
    r.oos_equity = std::move(curve.points);
    std::vector<double> rs;
    for (const auto& t : oos) rs.push_back(t.r);
    if (auto score = objective_score(spec.objective, rs)) r.oos_score = r3(*score);
    for (std::size_t i = 1; i < choices.size(); ++i) r.changes += choices[i] != choices[i - 1];
    r.distinct = static_cast<std::uint32_t>(std::set<std::size_t>(choices.begin(), choices.end()).size());
    r.oos_trades = std::move(oos);

    // Hindsight over the whole span.
    const std::size_t cut_index = first_at_or_after(times, cutoff);
    const std::int64_t ch = cut_index < n ? times[cut_index] : end;
    if (auto best = choose_setting(spec, trades, t0, ch)) {
        Hindsight h;
        h.values = values[best->index];
        h.score = r3(best->score);
        double sum = 0;
        for (const auto& t : trades[best->index])
            if (time_of(t.entry_time) >= t0 && time_of(t.exit_time) < ch) {
                ++h.trades;
                sum += t.r;
            }
        h.expectancy_r = h.trades ? r3(sum / h.trades) : 0;
        r.hindsight = std::move(h);
    }

    std::optional<Holdout> holdout;
    if (spec.holdout_pct > 0) {
        Holdout h;
        h.from = market::format_mt_time(ch);
        h.to = market::format_mt_time(end);
        const std::int64_t f = spec.mode == "expanding" ? t0 : t0 + static_cast<std::int64_t>(spec.windows) * unit;
        if (auto choice = choose_setting(spec, trades, f, ch)) {
            h.chosen = values[choice->index];
            h.train_score = r3(choice->score);
            h.train_trades = choice->closed;
            const auto& c = combos[choice->index];
            h.trades = run_window_test(data, c.config, *c.signals, cut_index + spec.embargo_bars, n, "end of data");
            h.stats = side_stats(h.trades);
            const auto eq = trade_equity_curve(h.trades, config.start_equity);
            h.net_pct = eq.net_pct;
            h.max_dd_pct = eq.max_dd_pct;
            if (h.trades.empty()) h.note = "The chosen setting made no trades in the holdout.";
        } else {
            h.note = fmt::format("No setting had {} training trades before the holdout, so nothing was chosen or tested.",
                                 need);
        }
        r.holdout_from = h.from;
        r.holdout_to = h.to;
        holdout = std::move(h);
    }
    r.span_from = market::format_mt_time(t0);
    r.span_to = market::format_mt_time(cutoff);

    const std::size_t count = r.oos_trades.size();
    r.warnings = data.warnings;
    if (count < 30)
        r.warnings.push_back(fmt::format(
            "Only {} out-of-sample trades across the windows: too few to tell skill from luck.", count));
    if (unchosen > 0)
        r.warnings.push_back(
            fmt::format("{} window(s) had no setting with {} training trades and weren't tested.", unchosen, need));
    if (excluded > 0)
        r.warnings.push_back(fmt::format("{} training trade(s) of the chosen settings were still open at a cutoff and "
                                         "were left out of the choice (their outcome came after it).",
                                         excluded));
    if (count == 0) {
        r.verdict = "No out-of-sample trades: nothing to judge. Use more history, fewer windows or a lower minimum.";
    } else {
        const std::size_t chosen = choices.size();
        r.verdict = fmt::format("Out of sample, stitched over {} window(s): {} trades, {}R per trade, {}R in total.",
                                chosen, count, text::number_fixed(r.oos.expectancy_r, 2),
                                text::number_fixed(r.oos.net_r, 2));
        if (r.hindsight)
            r.verdict += fmt::format(
                " Chosen with hindsight on the whole span, the best setting ({}) scored {} on {}; chosen fairly window "
                "by window, the out-of-sample trades scored {}. The gap is roughly what tuning on the same prices adds.",
                setting_text(spec.axes, r.hindsight->values), text::number_fixed(r.hindsight->score, 3),
                objective_label(spec.objective), r.oos_score ? text::number_fixed(*r.oos_score, 3) : "–");
        if (chosen > 1) {
            if (r.changes > 0)
                r.verdict += fmt::format(
                    " The chosen setting changed {} time(s) across {} windows ({} different settings): a best value "
                    "that moves around is a sign the result depends on tuning.",
                    r.changes, chosen, r.distinct);
            else
                r.verdict += " The same setting was chosen in every window.";
        }
        if (count < 30) r.verdict += " Too few trades to judge.";
    }
    r.spec = spec;
    r.sim_version = backtest_model::kSimVersion;
    r.data_hash = backtest_data_hash(data, config.timeframe);
    return WalkForwardRun{std::move(r), std::move(holdout)};
}

Result<std::int64_t> insert_walk_forward(sql::Db& db, const WfResult& result, const std::optional<Holdout>& holdout,
                                         std::int64_t created_ms) {
    {
        backtest_model::NonFinitePath sink;
        json_io::TypeIo<WfResult>::write(sink, result);
        if (sink.found) return fail(non_finite_refusal(*sink.found));
    }
    if (holdout) {
        backtest_model::NonFinitePath sink;
        json_io::TypeIo<Holdout>::write(sink, *holdout);
        if (sink.found) return fail(non_finite_refusal("holdout." + *sink.found));
    }
    const auto& c = result.spec.config;
    std::optional<std::string> holdout_text;
    std::optional<std::int64_t> from_t, to_t;
    if (holdout) {
        holdout_text = write_holdout(*holdout);
        from_t = market::parse_mt_time(holdout->from);
        to_t = market::parse_mt_time(holdout->to);
    }
    CORVANE_TRY(ran, db.run(kInsertWalkForward, created_ms, c.name, text::to_upper_ascii(c.symbol),
                            text::to_upper_ascii(c.timeframe), write_wf_spec(result.spec), write_wf_result(result),
                            holdout_text, from_t, to_t, static_cast<std::int64_t>(result.sim_version), result.data_hash));
    return db.last_insert_rowid();
}

Status record_holdout_views(sql::Db& db, std::string_view kind, std::int64_t run_id,
                            const std::vector<std::string>& symbols, std::string_view timeframe, std::int64_t from_t,
                            std::int64_t to_t, std::int64_t viewed_ms) {
    return records::in_savepoint(db, [&]() -> Status {
        for (const auto& s : symbols) {
            CORVANE_TRY(ok, db.run(kInsertView, kind, run_id, s, timeframe, from_t, to_t, viewed_ms));
        }
        return {};
    });
}

Json wf_package_settings(const WfSpec& spec) {
    Json s = Json::object();
    s["config"] = backtest_model::strategy_config_to_value(spec.config);
    Json axes = Json::array();
    for (const auto& a : spec.axes) {
        Json values = Json::array();
        for (double v : a.values) values.push_back(std::isfinite(v) ? Json(v) : Json());
        axes.push_back(Json{{"target", a.target}, {"values", values}});
    }
    s["axes"] = axes;
    s["objective"] = spec.objective;
    s["min_trades"] = spec.min_trades;
    s["mode"] = spec.mode;
    s["windows"] = spec.windows;
    s["train_segments"] = spec.train_segments;
    s["embargo_bars"] = spec.embargo_bars;
    s["holdout_pct"] = std::isfinite(spec.holdout_pct) ? Json(spec.holdout_pct) : Json();
    return s;
}

ResultDigest wf_result_digest(const WfResult& result) {
    ResultDigest d;
    d.trades = result.oos.trades;
    d.net_r = result.oos.net_r;
    d.expectancy_r = result.oos.expectancy_r;
    d.end_equity = result.oos_net_pct;
    d.trades_sha256 = backtest_model::trade_list_fingerprint(result.oos_trades);
    return d;
}

Header wf_package_header(const BacktestData& data, const WfResult& result, std::vector<SeriesSource> sources,
                         std::int64_t created_ms, std::string_view app_version) {
    Header h = package_header("walk_forward", data, result.spec.config, wf_package_settings(result.spec), nullptr,
                              std::move(sources), created_ms, app_version, result.data_hash);
    h.digest = wf_result_digest(result);
    return h;
}

}  // namespace corvane::backtest
