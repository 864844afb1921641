#include "agents/backtest/signals.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/indicators/catalogue.hpp"
#include "agents/market/technicals.hpp"
#include "agents/records/day_helpers.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::StrategyConfig;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t test_length(const StrategyConfig& config) {
    return market::timeframe_seconds(config.timeframe).value_or(3600);
}

// The indicator's outputs on the view's bars, parameters by name.
indicators::IndicatorOutput run_indicator(const indicators::IndicatorDef& def, const BarSeries& bars,
                                          const backtest_model::Params& params) {
    std::map<std::string, double, std::less<>> overrides(params.begin(), params.end());
    auto input = indicators::make_input(bars.bars, def, std::move(overrides));
    return def.compute(input);
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
    return text::to_upper_ascii(a) == text::to_upper_ascii(b);
}

}  // namespace

Result<TimeframeView> resolve_rule_timeframe(const BacktestData& data, const StrategyConfig& config,
                                             std::string_view rule_timeframe) {
    const std::string rule = text::to_upper_ascii(rule_timeframe);
    TimeframeView view;
    view.series = &data.test;
    if (rule.empty() || rule == text::to_upper_ascii(config.timeframe)) return view;
    const auto l = market::timeframe_seconds(rule);
    if (!l) return fail(fmt::format("unknown timeframe {}", rule));
    const std::int64_t t = test_length(config);
    if (*l < t)
        return fail(fmt::format(
            "{} is shorter than the test timeframe {}; signals can only come from the same or a higher timeframe", rule,
            config.timeframe));
    auto it = data.extra.find(rule);
    if (it == data.extra.end()) return fail(fmt::format("no {} data", rule));
    view.series = &it->second;

    const auto& rule_times = it->second.seconds;
    const auto& test_times = data.test.seconds;
    std::vector<std::int64_t> map(test_times.size(), -1);
    std::int64_t last = -1;
    std::size_t cursor = 0;
    for (std::size_t j = 0; j < test_times.size(); ++j) {
        if (test_times[j] != kNoTime) {
            const std::int64_t close_j = saturating_add(test_times[j], t);
            while (cursor < rule_times.size()) {
                if (rule_times[cursor] == kNoTime) {
                    ++cursor;  // never closes
                    continue;
                }
                if (saturating_add(rule_times[cursor], *l) > close_j) break;
                last = static_cast<std::int64_t>(cursor);
                ++cursor;
            }
        }
        map[j] = last;
    }
    view.index_map = std::move(map);
    return view;
}

std::vector<double> align_to_test_bars(std::vector<double> values, const TimeframeView& view, std::size_t test_bars) {
    if (!view.index_map) return values;
    std::vector<double> out(test_bars, std::numeric_limits<double>::quiet_NaN());
    const auto& map = *view.index_map;
    for (std::size_t j = 0; j < test_bars && j < map.size(); ++j) {
        const std::int64_t k = map[j];
        if (k >= 0 && static_cast<std::size_t>(k) < values.size()) out[j] = values[static_cast<std::size_t>(k)];
    }
    return out;
}

std::vector<double> atr_series(const BarSeries& bars, std::uint32_t period) {
    const std::size_t p = std::max<std::uint32_t>(period, 1);
    const std::size_t n = bars.size();
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    double sum = 0;
    std::size_t seen = 0;
    double avg = std::numeric_limits<double>::quiet_NaN();
    const double w = 1.0 / static_cast<double>(p);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& b = bars.bars[i];
        double tr = b.high - b.low;
        if (i > 0) {
            const double pc = bars.bars[i - 1].close;
            const double a = std::fabs(b.high - pc);
            const double c = std::fabs(b.low - pc);
            tr = (std::isfinite(a) && std::isfinite(c)) ? std::max({tr, a, c})
                                                        : std::numeric_limits<double>::quiet_NaN();
        }
        if (!std::isfinite(tr)) {
            sum = 0;
            seen = 0;
            avg = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        if (seen < p) {
            sum += tr;
            ++seen;
            if (seen == p) avg = sum / static_cast<double>(p);
        } else {
            avg = (1.0 - w) * avg + w * tr;
        }
        out[i] = avg;
    }
    return out;
}

Result<std::vector<double>> desk_score_series(const BacktestData& data, const StrategyConfig& config) {
    const std::int64_t t = test_length(config);
    struct Kept {
        std::string_view name;
        std::size_t window;
        TimeframeView view;
        std::int64_t read_index = -1;
        std::optional<records::TimeframeRead> read;
    };
    std::vector<Kept> kept;
    for (auto [name, window] : {std::pair<std::string_view, std::size_t>{"D1", 260}, {"H4", 200}, {"H1", 200}}) {
        if (*market::timeframe_seconds(name) < t) continue;
        CORVANE_TRY(view, resolve_rule_timeframe(data, config, name));
        kept.push_back(Kept{name, window, std::move(*view), -1, std::nullopt});
    }
    const std::size_t n = data.test.size();
    std::vector<double> out(n, std::numeric_limits<double>::quiet_NaN());
    std::vector<records::TimeframeRead> reads;
    for (std::size_t j = 0; j < n; ++j) {
        bool ready = !kept.empty();
        for (auto& k : kept) {
            const std::int64_t idx = k.view.index_map ? (*k.view.index_map)[j] : static_cast<std::int64_t>(j);
            if (idx < 0) {
                ready = false;
                continue;
            }
            if (idx != k.read_index) {
                k.read_index = idx;
                const std::size_t end = static_cast<std::size_t>(idx) + 1;
                const std::size_t start = end > k.window ? end - k.window : 0;
                std::span<const market::Bar> window(k.view.series->bars.data() + start, end - start);
                auto tech = market::timeframe_technicals(k.name, window, static_cast<std::uint32_t>(data.digits));
                k.read = tech ? std::optional(market::timeframe_read(*tech)) : std::nullopt;
            }
            if (!k.read) ready = false;
        }
        if (!ready) continue;
        reads.clear();
        for (const auto& k : kept) reads.push_back(*k.read);
        if (auto score = records::technical_score(reads)) out[j] = static_cast<double>(score->score) / 100.0;
    }
    return out;
}

Result<CompiledSignals> compile_strategy_signals(const BacktestData& data, const StrategyConfig& config) {
    if (config.signals.empty()) return fail("add at least one signal");
    CompiledSignals out;
    const std::size_t n = data.test.size();
    for (const auto& rule : config.signals) {
        std::vector<double> values;
        if (rule.id == "desk_score") {
            CORVANE_TRY(desk, desk_score_series(data, config));
            values = std::move(*desk);
        } else {
            CORVANE_TRY(view, resolve_rule_timeframe(data, config, rule.timeframe));
            const auto* def = indicators::find_indicator(rule.id);
            if (!def) return fail(fmt::format("unknown indicator {}", rule.id));
            auto output = run_indicator(*def, *view->series, rule.params);
            values = align_to_test_bars(std::move(output.vote), *view, n);
        }
        if (rule.invert)
            for (auto& v : values) v = -v;
        const double weight = std::isnan(rule.weight) ? 0.0 : std::max(rule.weight, 0.0);
        out.signals.push_back(CompiledSignal{std::move(values), weight});
    }
    for (const auto& rule : config.filters) {
        const auto* def = indicators::find_indicator(rule.id);
        if (!def) return fail(fmt::format("unknown indicator {}", rule.id));
        std::optional<std::size_t> line;
        for (std::size_t k = 0; k < def->outputs.size(); ++k)
            if (same_ascii_nocase(def->outputs[k], rule.line)) {
                line = k;
                break;
            }
        if (!line) {
            std::string names;
            for (std::size_t k = 0; k < def->outputs.size(); ++k) {
                if (k) names += ", ";
                names += def->outputs[k];
            }
            return fail(fmt::format("{} has no line '{}' (lines: {})", def->name, rule.line, names));
        }
        CORVANE_TRY(view, resolve_rule_timeframe(data, config, rule.timeframe));
        auto output = run_indicator(*def, *view->series, rule.params);
        std::vector<double> values =
            *line < output.lines.size() ? std::move(output.lines[*line]) : std::vector<double>{};
        out.filters.push_back(
            CompiledFilter{align_to_test_bars(std::move(values), *view, n), rule.op, rule.value, rule.value2});
    }
    out.atr = atr_series(data.test, config.exits.atr_period);
    return out;
}

std::int8_t combined_signal(const CompiledSignals& compiled, const StrategyConfig& config, std::size_t i) {
    const auto& sigs = compiled.signals;
    for (const auto& s : sigs) {
        if (i >= s.values.size() || !std::isfinite(s.values[i])) return 0;
    }
    if (config.combine == "all") {
        bool up = true, down = true;
        for (const auto& s : sigs) {
            up = up && s.values[i] >= 0.25;
            down = down && s.values[i] <= -0.25;
        }
        return up ? 1 : down ? -1 : 0;
    }
    if (config.combine == "majority") {
        std::size_t up = 0, down = 0;
        for (const auto& s : sigs) {
            if (s.values[i] >= 0.25) ++up;
            if (s.values[i] <= -0.25) ++down;
        }
        if (2 * up > sigs.size()) return 1;
        if (2 * down > sigs.size()) return -1;
        return 0;
    }
    double w = 0, sum = 0;
    for (const auto& s : sigs) {
        w += s.weight;
        sum += s.values[i] * s.weight;
    }
    if (!(w > 0)) return 0;
    const double score = sum / w;
    const double t = std::isnan(config.threshold) ? 0.01 : std::max(config.threshold, 0.01);
    if (score >= t) return 1;
    if (score <= -t) return -1;
    return 0;
}

std::vector<std::int8_t> combined_directions(const CompiledSignals& compiled, const StrategyConfig& config) {
    const std::size_t n = compiled.atr.size();
    std::vector<std::int8_t> out(n, 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = combined_signal(compiled, config, i);
    return out;
}

bool filters_pass(std::span<const CompiledFilter> filters, std::size_t i) {
    for (const auto& f : filters) {
        if (i >= f.values.size()) return false;
        const double x = f.values[i];
        if (!std::isfinite(x)) return false;
        if (f.op == "between") {
            double lo = f.value, hi = f.value2;
            if (std::isnan(lo)) lo = hi;
            if (std::isnan(hi)) hi = lo;
            if (lo > hi) std::swap(lo, hi);
            if (!(lo <= x && x <= hi)) return false;
        } else if (f.op == "<") {
            if (!(x < f.value)) return false;
        } else if (f.op == ">") {
            if (!(x > f.value)) return false;
        }
    }
    return true;
}

namespace {

std::int64_t row_day(const PositioningRow& r) { return r.day; }
std::int64_t row_day(const RatesRow& r) { return r.t; }

template <class Row>
const Row* row_on_or_before(const std::vector<Row>& rows, std::int64_t day) {
    auto it = std::upper_bound(rows.begin(), rows.end(), day,
                               [](std::int64_t d, const Row& r) { return d < row_day(r); });
    if (it == rows.begin()) return nullptr;
    return &*(it - 1);
}

}  // namespace

bool fundamentals_pass(const BacktestData& data, std::span<const backtest_model::Fundamental> fundamentals,
                       std::span<const std::int64_t> times, std::size_t i, std::int8_t direction) {
    if (fundamentals.empty()) return true;
    const std::int64_t t = i < times.size() ? times[i] : kNoTime;
    const std::int64_t day = market::floor_div(t, 86400);
    const bool long_side = direction > 0;
    for (const auto& f : fundamentals) {
        if (f.id == "not_crowded" || f.id == "funds_with") {
            const auto* row = row_on_or_before(data.positioning, day);
            if (!row) return false;
            if (f.id == "not_crowded") {
                if (!(long_side ? row->pct < 90 : row->pct > 10)) return false;
            } else {
                if (!(std::fabs(row->net) >= 1)) return false;
                if (!(long_side ? row->net > 0 : row->net <= 0)) return false;
            }
        } else if (f.id == "rates_with") {
            const auto* row = row_on_or_before(data.rates, day);
            if (!row) return false;
            if (!(std::fabs(row->value) >= 5)) return false;
            if (!(long_side ? row->value > 0 : row->value <= 0)) return false;
        }
    }
    return true;
}

}  // namespace corvane::backtest
