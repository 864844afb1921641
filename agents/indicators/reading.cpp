#include "agents/indicators/reading.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "agents/indicators/helpers.hpp"
#include "core/settings/sections.hpp"

namespace corvane::indicators {

void append_reading_number(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "n/a";
        return;
    }
    if (x == 0) {
        out += '0';
        return;
    }
    const double a = std::fabs(x);
    const int mag = static_cast<int>(std::floor(std::log10(a)));
    const int d = a >= 1 ? std::clamp(5 - mag, 1, 5) : std::clamp(2 - mag, 5, 10);
    // Formatted on the stack (correctly rounded, as any exact formatting: a value never lies
    // exactly halfway at these decimals), trailing zeros and a bare point cut, appended once.
    char buf[400];
    std::size_t n = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, d).ptr - buf);
    if (std::string_view(buf, n).find('.') != std::string_view::npos) {
        while (buf[n - 1] == '0') --n;
        if (buf[n - 1] == '.') --n;
    }
    if (std::string_view(buf, n) == "-0") {
        out += '0';
        return;
    }
    out.append(buf, n);
}

std::string format_reading_number(double x) {
    std::string s;
    append_reading_number(s, x);
    return s;
}

std::string number_text(std::string_view before, double x, std::string_view after) {
    std::string s;
    s.reserve(before.size() + after.size() + 16);
    s += before;
    append_reading_number(s, x);
    s += after;
    return s;
}

std::string range_text(std::string_view before, double lo, double hi) {
    std::string s;
    s.reserve(before.size() + 32);
    s += before;
    append_reading_number(s, lo);
    s += '-';
    append_reading_number(s, hi);
    return s;
}

IndicatorReading make_reading(const IndicatorDef& def, const IndicatorInput& in, const IndicatorOutput& out,
                              std::size_t bar, std::string_view timeframe) {
    IndicatorReading r;
    r.id = def.id;
    r.name = def.name;
    r.timeframe = timeframe;
    r.style = def.style;
    r.group = def.group;
    const std::size_t nl = std::min(def.outputs.size(), out.lines.size());
    for (std::size_t k = 0; k < nl; ++k)
        if (bar < out.lines[k].size() && std::isfinite(out.lines[k][bar]))
            r.values.emplace_back(std::string(def.outputs[k]), out.lines[k][bar]);
    if (bar < out.vote.size() && std::isfinite(out.vote[bar])) {
        r.has_vote = true;
        r.vote = out.vote[bar];
    }
    const bool present = r.has_vote && (!def.needs_volume || !r.values.empty());
    if (!present) r.label = "n/a";
    else if (def.style == IndicatorStyle::Context) r.label = "context";
    else if (r.vote >= 0.25) r.label = "bullish";
    else if (r.vote <= -0.25) r.label = "bearish";
    else r.label = "neutral";

    for (auto it = out.notes.rbegin(); it != out.notes.rend(); ++it) {
        if (it->bar > bar || bar - it->bar >= 3) continue;
        r.note = it->bar == bar ? it->text : fmt::format("{} ({} bars ago)", it->text, bar - it->bar);
        break;
    }

    std::string text(def.name);
    if (!def.params.empty()) {
        text += '(';
        for (std::size_t k = 0; k < def.params.size(); ++k) {
            if (k) text += ',';
            text += format_reading_number(param_value(in, def.params[k].key));
        }
        text += ')';
    }
    if (!r.values.empty()) {
        text += ": ";
        for (std::size_t k = 0; k < r.values.size(); ++k) {
            if (k) text += ", ";
            text += r.values[k].first + ' ' + format_reading_number(r.values[k].second);
        }
    } else {
        text += def.needs_volume ? ": no volume data" : ": not enough data";
    }
    if (r.note) text += "; " + *r.note;
    if (def.style != IndicatorStyle::Context && r.label != "n/a") text += " \u2192 " + r.label;
    r.text = std::move(text);
    return r;
}

void write_reading_json(JsonSink& w, const IndicatorReading& r) {
    w.begin_object();
    w.key("id");
    w.string(r.id);
    w.key("name");
    w.string(r.name);
    w.key("category");
    w.string(group_key(r.group));
    w.key("style");
    w.string(style_key(r.style));
    w.key("timeframe");
    w.string(r.timeframe);
    w.key("values");
    w.begin_array();
    for (const auto& [line, v] : r.values) {
        w.begin_array();
        w.string(line);
        w.real(v);
        w.end_array();
    }
    w.end_array();
    w.key("vote");
    if (r.has_vote) w.real(r.vote);
    else w.null();
    w.key("label");
    w.string(r.label);
    w.key("note");
    if (r.note) w.string(*r.note);
    else w.null();
    w.key("text");
    w.string(r.text);
    w.end_object();
}

std::string reading_json_text(const IndicatorReading& r) {
    JsonTextWriter w(false, NumberForm::Stored);
    write_reading_json(w, r);
    return w.take();
}

namespace {

// The volume gate, the compute function and the context rule, over an input already built.
IndicatorOutput run_compute(const IndicatorDef& def, std::span<const market::Bar> bars, const IndicatorInput& in) {
    if (def.needs_volume) {
        const std::size_t from = bars.size() > 50 ? bars.size() - 50 : 0;
        bool any = false;
        for (std::size_t i = from; i < bars.size() && !any; ++i) any = bars[i].volume > 0;
        if (!any) {
            IndicatorOutput out;
            out.lines.assign(def.outputs.size(), nan_series(bars.size()));
            out.vote = nan_series(bars.size());
            return out;
        }
    }
    IndicatorOutput out = def.compute(in);
    if (def.style == IndicatorStyle::Context)
        for (double& v : out.vote) v = std::isfinite(v) ? 0.0 : kNaN;
    return out;
}

}  // namespace

std::optional<IndicatorOutput> compute_indicator(std::string_view id, std::span<const market::Bar> bars,
                                                 const std::map<std::string, double, std::less<>>& overrides) {
    const IndicatorDef* def = find_indicator(id);
    if (!def) return std::nullopt;
    return run_compute(*def, bars, make_input(bars, *def, overrides));
}

std::vector<IndicatorReading> evaluate_indicators(std::span<const market::Bar> bars, std::string_view timeframe,
                                                  const std::vector<std::string>& ids) {
    std::vector<const IndicatorDef*> defs;
    if (ids.empty()) defs = indicator_list();
    else
        for (const std::string& id : ids)
            if (const IndicatorDef* d = find_indicator(id)) defs.push_back(d);
    std::vector<IndicatorReading> out;
    if (bars.empty() || defs.empty()) return out;
    // The columns and days are read once; each definition brings its own parameters.
    IndicatorInput in = make_input(bars, *defs.front());
    for (const IndicatorDef* d : defs) {
        in.params = d->params;
        out.push_back(make_reading(*d, in, run_compute(*d, bars, in), bars.size() - 1, timeframe));
    }
    return out;
}

namespace {
struct AgentSet {
    std::shared_mutex m;
    std::optional<std::vector<std::string>> ids;
};
AgentSet& agent_set() {
    static AgentSet s;
    return s;
}
}  // namespace

std::vector<std::string> agent_indicator_set() {
    AgentSet& s = agent_set();
    std::shared_lock lock(s.m);
    if (s.ids) return *s.ids;
    lock.unlock();
    return settings::default_agent_indicator_set();
}

std::vector<std::string> set_agent_indicator_set(const std::vector<std::string>& ids) {
    std::vector<std::string> kept;
    for (const std::string& id : ids)
        if (find_indicator(id)) kept.push_back(id);
    AgentSet& s = agent_set();
    std::unique_lock lock(s.m);
    s.ids = kept;
    return kept;
}

std::span<const NotOffered> indicators_not_offered() {
    static constexpr std::array<NotOffered, 8> kList{{
        {"Advance-Decline Line, McClellan Oscillator & Summation, TRIN, A/D Ratio, New High/New Low, Bullish Percent",
         "Market breadth",
         "Needs data on every stock in an exchange; MetaTrader only sends prices for your symbols. Breadth doesn't "
         "exist for currency pairs."},
        {"Footprint charts, Order flow imbalance, Delta volume", "Smart money",
         "Needs each trade with its bid/ask side (exchange order flow). MetaTrader only reports tick volume. An "
         "estimate from tick volume is offered as 'Estimated cumulative delta'."},
        {"Renko, Point & Figure, Range bars", "Price action",
         "These are chart types rather than indicators. A Renko-based trend signal is included ('Renko trend')."},
        {"Gann Fan, Fibonacci Time Zones", "Support & resistance",
         "Depend on hand-picked chart anchors and scaling; they can't be computed objectively."},
        {"Hilbert Transform, Fourier analysis, Hurst cycles", "Cycle",
         "Not included yet. The Hurst exponent (trending vs mean-reverting regime) is included."},
        {"Beta, Cointegration", "Statistical",
         "Need a second instrument; correlations between your symbols are on the Markets page."},
        {"Sharpe ratio, Sortino ratio", "Statistical",
         "These measure a strategy, not the market: they are in every backtest result."},
        {"Hidden Markov models, machine-learning features, neural network embeddings, transformer signals", "Quant",
         "Model-based and need training and validation per market; not included. The AI agents already weigh many "
         "signals together."},
    }};
    return kList;
}

}  // namespace corvane::indicators
