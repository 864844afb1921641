#include "agents/brief/technical_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "agents/brief/snapshot.hpp"
#include "agents/instruments/instruments.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::brief {

namespace {

std::string num(double v) { return text::number_text(v); }

const Timeframe* find_timeframe(const SymbolTechnicals& t, std::string_view name) {
    for (const auto& tf : t.timeframes)
        if (tf.timeframe == name) return &tf;
    return nullptr;
}

// The first 10 bytes of a bar time, or the whole text when it is shorter or byte 10 falls inside a
// character.
std::string_view date_part(std::string_view s) {
    if (s.size() <= 10) return s;
    const auto b = static_cast<unsigned char>(s[10]);
    if ((b & 0xC0) == 0x80) return s;
    return s.substr(0, 10);
}

void add_if_positive(std::vector<double>& out, double v) {
    if (std::isfinite(v) && v > 0) out.push_back(v);
}

void add_range(std::vector<double>& out, const std::optional<Range>& r) {
    if (!r) return;
    add_if_positive(out, r->high);
    add_if_positive(out, r->low);
    if (r->close) add_if_positive(out, *r->close);
}

std::vector<double> first_distinct(std::vector<double> v, bool descending, std::size_t n) {
    if (descending) std::sort(v.begin(), v.end(), std::greater<>());
    else std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    if (v.size() > n) v.resize(n);
    return v;
}

void build_candidates(TechnicalRead& read, std::uint32_t digits) {
    const double p = read.price, a = read.atr;
    std::vector<double> below, above;
    for (double l : read.levels) {
        if (l < p) below.push_back(l);
        else if (l > p) above.push_back(l);
    }
    std::sort(below.begin(), below.end(), std::greater<>());
    std::sort(above.begin(), above.end());
    auto rounded = [digits](double v) { return num(text::round_dp(v, static_cast<int>(digits))); };
    for (int side = 0; side < 2; ++side) {
        const bool is_long = side == 0;
        const double d = is_long ? 1.0 : -1.0;
        const std::string prefix = is_long ? "L" : "S";
        const auto& stop_side = is_long ? below : above;
        const auto& target_side = is_long ? above : below;
        add_idea_candidate(read.candidates, digits, prefix + "1", is_long,
                           "enter now, stop 1.5 ATR away, target at 1.5R", p, p - 1.5 * a * d, p + 2.25 * a * d);
        for (double x : stop_side) {
            const double dist = std::abs(p - x);
            if (dist < 0.5 * a || dist > 3 * a) continue;
            const double s = x - 0.25 * a * d;
            for (double t : target_side) {
                if (std::abs(t - p) >= 1.5 * std::abs(p - s)) {
                    add_idea_candidate(read.candidates, digits, prefix + "2", is_long,
                                       fmt::format("enter now, stop beyond {}, target at {}", rounded(x), rounded(t)),
                                       p, s, t);
                    break;
                }
            }
            break;
        }
        for (double e : stop_side) {
            const double dist = std::abs(p - e);
            if (dist < 0.25 * a || dist > 2 * a) continue;
            for (double t : target_side) {
                if (std::abs(t - e) >= 1.5 * a) {
                    add_idea_candidate(
                        read.candidates, digits, prefix + "3", is_long,
                        fmt::format("wait for a pullback to {}, stop 1 ATR beyond it, target at {}", rounded(e),
                                    rounded(t)),
                        e, e - a * d, t);
                    break;
                }
            }
            break;
        }
    }
    for (const auto& c : read.candidates) {
        read.levels.push_back(c.entry);
        read.levels.push_back(c.stop);
        read.levels.push_back(c.target);
    }
}

std::string trend_line_word(Trend t) {
    switch (t) {
        case Trend::Up: return "up";
        case Trend::Down: return "down";
        case Trend::Range: break;
    }
    return "ranging";
}

TechnicalRead read_symbol(const SymbolTechnicals& t, const MeasuredOutlook* outlook,
                          const std::vector<calendar::CalendarEvent>& events) {
    TechnicalRead read;
    const Timeframe* main = find_timeframe(t, "H1");
    if (!main && !t.timeframes.empty()) main = &t.timeframes.back();
    const Timeframe* higher = find_timeframe(t, "H4");
    if (!higher) higher = main;
    if (main) {
        read.price = main->close;
        read.atr = main->atr14.value_or(0);
    }
    read.levels = technical_levels(t);
    if (main && main->atr14 && std::isfinite(read.price) && std::isfinite(read.atr) && read.price > 0 &&
        read.atr > 0)
        build_candidates(read, t.digits);

    const std::int64_t score = t.score.value_or(0);
    const std::int64_t abs_score = std::abs(score);
    SymbolView& v = read.view;
    v.symbol = t.symbol;
    v.bias = score >= 20 ? "bullish" : score <= -20 ? "bearish" : "neutral";

    const bool measured = outlook && !outlook->rows.empty();
    double edge = 0;
    if (measured) {
        const double raw = outlook->rows[0].higher_pct - outlook->rows[0].base_pct;
        edge = v.bias == "bullish" ? raw : v.bias == "bearish" ? -raw : 0;
        v.confidence = abs_score >= 50 && edge >= 5 ? "high" : abs_score >= 20 && edge >= 2 ? "medium" : "low";
    } else {
        v.confidence = abs_score >= 50 ? "medium" : "low";
    }

    std::vector<std::string> trend_lines;
    for (std::string_view name : {"D1", "H4", "H1"})
        if (const Timeframe* tf = find_timeframe(t, name))
            trend_lines.push_back(fmt::format("{} {}", name, trend_line_word(tf->trend)));
    std::string rsi_text, adx_text, squeeze_text;
    if (higher && higher->rsi14) rsi_text = fmt::format(", RSI {} on H4", text::number_fixed(*higher->rsi14, 0));
    if (higher && higher->adx14) adx_text = fmt::format(", ADX {}", text::number_fixed(*higher->adx14, 0));
    if (std::any_of(t.timeframes.begin(), t.timeframes.end(), [](const Timeframe& tf) { return tf.squeeze; }))
        squeeze_text = " A volatility squeeze is building.";
    v.summary = fmt::format("Technical score {:+} ({}): {}{}{}.{}", score,
                            t.score_label.empty() ? v.bias : t.score_label, text::strings_join(trend_lines, ", "),
                            rsi_text, adx_text, squeeze_text);
    v.technical_view = v.summary + " " +
                       (outlook ? measured_outlook_text(*outlook)
                                : std::string("No measured outlook yet (download price history in Markets)."));

    std::vector<double> support, resistance;
    if (higher) {
        support = higher->support;
        resistance = higher->resistance;
    }
    if (t.pivots) {
        for (double s : {t.pivots->s1, t.pivots->s2})
            if (s > 0 && s < read.price) support.push_back(s);
        for (double r : {t.pivots->r1, t.pivots->r2})
            if (r > read.price) resistance.push_back(r);
    }
    v.support = first_distinct(std::move(support), true, 3);
    v.resistance = first_distinct(std::move(resistance), false, 3);

    const auto currencies = instruments::symbol_currencies(t.symbol);
    std::vector<const calendar::CalendarEvent*> matches;
    for (const auto& e : events)
        if (std::find(currencies.begin(), currencies.end(), e.currency) != currencies.end()) matches.push_back(&e);
    if (matches.empty()) {
        v.fundamental_view =
            "No AI research in this brief. No medium or high-impact releases scheduled for its currencies in the "
            "next 24 hours.";
    } else {
        std::vector<std::string> named;
        for (std::size_t i = 0; i < matches.size() && i < 4; ++i)
            named.push_back(fmt::format("{} {} ({})", matches[i]->currency, matches[i]->title, matches[i]->impact));
        v.fundamental_view = fmt::format("No AI research in this brief. Scheduled: {}.", text::strings_join(named, "; "));
    }

    std::int64_t p = 50;
    if (measured && std::isfinite(outlook->rows[0].higher_pct))
        p = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::round(
                                         std::clamp(outlook->rows[0].higher_pct, -1e6, 1e6))),
                                     1, 99);
    v.scenarios.push_back(Scenario{
        v.resistance.empty() ? "price rises" : fmt::format("price breaks above {}", num(v.resistance[0])),
        v.resistance.size() < 2 ? "the upside extends" : fmt::format("room toward {}", num(v.resistance[1])), p});
    v.scenarios.push_back(Scenario{
        v.support.empty() ? "price falls" : fmt::format("price breaks below {}", num(v.support[0])),
        v.support.size() < 2 ? "the downside extends" : fmt::format("room toward {}", num(v.support[1])), 100 - p});

    int high_named = 0;
    for (const auto* e : matches) {
        if (e->impact != "high" || high_named == 3) continue;
        v.risks.push_back(fmt::format("{} {} (high impact)", e->currency, e->title));
        ++high_named;
    }
    if (measured && outlook->rows[0].cases <= 29) v.risks.emplace_back("The measured outlook has a thin sample.");
    if (abs_score < 20) v.risks.emplace_back("No clear technical direction: signals disagree across timeframes.");

    v.trade_idea = TradeIdea{"none", 0, 0, 0, 0, "No clear technical edge today."};
    const double price = read.price, atr = read.atr;
    if (abs_score >= 30 && atr > 0 && price > 0 && std::isfinite(atr) && std::isfinite(price) && measured &&
        edge >= 2) {
        const bool is_long = score > 0;
        const int digits = static_cast<int>(t.digits);
        const double d = is_long ? 1.0 : -1.0;
        v.trade_idea.direction = is_long ? "long" : "short";
        v.trade_idea.entry = text::round_dp(price, digits);
        v.trade_idea.stop = text::round_dp(price - 1.5 * atr * d, digits);
        v.trade_idea.target = text::round_dp(price + 2.25 * atr * d, digits);
        v.trade_idea.probability = is_long ? p : 100 - p;
        v.trade_idea.rationale = fmt::format(
            "Score {:+} with a measured edge of {} points over the base rate. Stop 1.5 ATR, target 1.5R; the "
            "probability is how often price was {} a day later after this score, not a target-hit rate.",
            score, text::number_fixed(edge, 1), is_long ? "higher" : "lower");
    }
    v.invalidation = invalidation_text(v.bias, v.support, v.resistance);
    v.conviction = std::clamp<std::int64_t>(score / 33, -3, 3);
    read.view = normalise_symbol_view(std::move(v));
    return read;
}

KeyEvent key_event(const calendar::CalendarEvent& e) {
    KeyEvent k;
    if (utc_in_calendar_range(e.at_ms)) k.time_utc = format_utc(e.at_ms, "%Y-%m-%dT%H:%M:00Z");
    k.currency = e.currency;
    k.event = e.title;
    k.importance = e.impact;
    std::vector<std::string> parts;
    if (!e.forecast.empty()) parts.push_back("forecast " + e.forecast);
    if (!e.previous.empty()) parts.push_back("previous " + e.previous);
    k.note = text::strings_join(parts, ", ");
    return k;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<double> technical_levels(const SymbolTechnicals& t) {
    std::vector<double> out;
    for (const auto& tf : t.timeframes) {
        for (double s : tf.support) add_if_positive(out, s);
        for (double r : tf.resistance) add_if_positive(out, r);
        for (const auto& e : {tf.ema20, tf.ema50, tf.ema200})
            if (e) add_if_positive(out, *e);
        add_if_positive(out, tf.close);
    }
    if (t.pivots)
        for (double v : {t.pivots->p, t.pivots->r1, t.pivots->r2, t.pivots->s1, t.pivots->s2}) add_if_positive(out, v);
    add_range(out, t.prev_day);
    add_range(out, t.prev_week);
    add_range(out, t.expected_range);
    return out;
}

void add_idea_candidate(std::vector<IdeaCandidate>& candidates, std::uint32_t digits, std::string_view id,
                        bool is_long, std::string_view note, double entry, double stop, double target) {
    const int dp = static_cast<int>(digits);
    entry = text::round_dp(entry, dp);
    stop = text::round_dp(stop, dp);
    target = text::round_dp(target, dp);
    const double risk = is_long ? entry - stop : stop - entry;
    const double reward = is_long ? target - entry : entry - target;
    if (!(target > 0 && stop > 0 && risk > 0 && reward > 0)) return;
    const double rr = reward / risk;
    // Levels rounded to the symbol's digits: a 1.5R target may come out a hair under 1.5.
    if (!(rr + 1e-9 >= 1.49)) return;
    const std::string side = is_long ? "long" : "short";
    for (const auto& c : candidates)
        if (c.side == side && c.entry == entry && c.stop == stop && c.target == target) return;
    candidates.push_back(IdeaCandidate{std::string(id), side, std::string(note), entry, stop, target,
                                       text::round_dp(rr, 2)});
}

std::string measured_outlook_text(const MeasuredOutlook& o) {
    std::vector<std::string> rows;
    for (const auto& r : o.rows)
        rows.push_back(fmt::format(
            "{}: higher {}% of {} independent cases (95% range {}-{}%; avg {}%; base rate {}%, avg {}%){}", r.horizon,
            num(r.higher_pct), r.cases, num(r.low_pct), num(r.high_pct), signed_fixed(r.avg_pct, 2), num(r.base_pct),
            signed_fixed(r.base_avg_pct, 2), r.cases < 30 ? ", thin sample" : ""));
    return fmt::format(
        "outlook {}: the technical score is {} ({}). On this symbol's own H1 history ({} bars, {} to {}), after the "
        "score was {}: {}. One case per horizon, so they don't overlap; a measured tendency, not a forecast.",
        o.symbol, signed_fixed(o.score, 2), o.band, o.bars, date_part(o.first_bar), date_part(o.last_bar), o.band,
        text::strings_join(rows, "; "));
}

std::string invalidation_text(std::string_view bias, const std::vector<double>& supports,
                              const std::vector<double>& resistances) {
    if (bias == "bullish")
        return supports.empty() ? "The score turning neutral" : fmt::format("A close below {}", num(supports[0]));
    if (bias == "bearish")
        return resistances.empty() ? "The score turning neutral"
                                   : fmt::format("A close above {}", num(resistances[0]));
    return "A clear break of the nearest support or resistance";
}

std::vector<std::string> symbols_with_bias(const std::vector<SymbolView>& views, std::string_view bias) {
    std::vector<std::string> out;
    for (const auto& v : views)
        if (v.bias == bias) out.push_back(v.symbol);
    return out;
}

TechnicalReadResult technical_read(const std::vector<SymbolTechnicals>& technicals,
                                   const std::vector<std::optional<MeasuredOutlook>>& outlooks,
                                   const std::vector<calendar::CalendarEvent>& events) {
    TechnicalReadResult out;
    out.reads.reserve(technicals.size());
    for (std::size_t i = 0; i < technicals.size(); ++i) {
        const MeasuredOutlook* o = i < outlooks.size() && outlooks[i] ? &*outlooks[i] : nullptr;
        out.reads.push_back(read_symbol(technicals[i], o, events));
    }
    for (std::size_t i = 0; i < events.size() && i < 12; ++i) out.key_events.push_back(key_event(events[i]));
    return out;
}

std::vector<double> stray_prices(std::string_view text_in, const TechnicalRead& read) {
    const double p = read.price, a = read.atr;
    std::vector<double> out;
    if (!std::isfinite(p) || p <= 0 || !std::isfinite(a)) return out;
    std::u32string cps;
    cps.reserve(text_in.size());
    for (std::size_t i = 0; i < text_in.size();) cps.push_back(text::next_char(text_in, i));
    const std::size_t n = cps.size();
    auto is_letter = [](char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 170 && u_isUAlphabetic(static_cast<UChar32>(c)));
    };
    auto is_joiner = [](char32_t c) { return c == '-' || c == '/' || c == ':'; };
    static constexpr std::string_view kUnits[] = {
        "atr",    "r",        "pip",  "pips",  "bp",    "bps",     "point", "points", "day",  "days", "hour",
        "hours",  "week",     "weeks", "session", "sessions", "month", "months", "x",   "percent", "pct", "times",
        "sd",     "sigma",    "year", "years", "minutes", "min",   "am",    "pm",     "utc",  "gmt"};
    const double tol = a > 0 ? 0.25 * a : 0.0005 * p;
    std::size_t i = 0;
    while (i < n) {
        if (!is_ascii_digit(cps[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t j = i;
        while (j < n) {
            if (is_ascii_digit(cps[j])) ++j;
            else if ((cps[j] == '.' || cps[j] == ',') && j + 1 < n && is_ascii_digit(cps[j + 1])) ++j;
            else break;
        }
        i = j;
        if (start > 0) {
            const char32_t before = cps[start - 1];
            if (is_letter(before)) continue;
            if (is_joiner(before) && start >= 2 && is_ascii_digit(cps[start - 2])) continue;
        }
        if (j < n) {
            const char32_t after = cps[j];
            if (after == '%' || is_letter(after)) continue;
            if (is_joiner(after) && j + 1 < n && is_ascii_digit(cps[j + 1])) continue;
        }
        std::size_t k = j;
        while (k < n && cps[k] == ' ') ++k;
        std::string unit;
        while (k < n && is_letter(cps[k])) {
            if (cps[k] < 128) unit.push_back(static_cast<char>(cps[k] >= 'A' && cps[k] <= 'Z' ? cps[k] + 32 : cps[k]));
            else unit.push_back('\x01');  // not one of the unit words
            ++k;
        }
        if (!unit.empty() && std::find(std::begin(kUnits), std::end(kUnits), unit) != std::end(kUnits)) continue;
        std::string token;
        for (std::size_t c = start; c < j; ++c) token.push_back(static_cast<char>(cps[c]));
        if (token.find(',') != std::string::npos) {
            const std::size_t dot = token.find('.');
            const std::string int_part = token.substr(0, dot);
            bool thousands = true;
            std::size_t pos = int_part.find(',');
            while (pos != std::string::npos) {
                const std::size_t next = int_part.find(',', pos + 1);
                const std::size_t len = (next == std::string::npos ? int_part.size() : next) - pos - 1;
                if (len != 3) thousands = false;
                pos = next;
            }
            if (thousands) std::erase(token, ',');
            else token = token.substr(0, token.find(','));
        }
        const auto value = text::read_decimal(token);
        if (!value || !std::isfinite(*value)) continue;
        const double v = *value;
        if (std::abs(v - p) / p > 0.1) continue;
        const bool known = std::any_of(read.levels.begin(), read.levels.end(),
                                       [&](double l) { return std::abs(l - v) <= tol; });
        if (!known && std::abs(v - p) > tol) out.push_back(v);
    }
    return out;
}

}  // namespace corvane::brief
