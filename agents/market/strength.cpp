#include "agents/market/strength.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::size_t kHistory = 24;
constexpr std::int64_t kMeterFreshMs = 1'260'000;

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

bool is_major(std::string_view c) {
    return std::find(kMajorCurrencies.begin(), kMajorCurrencies.end(), c) != kMajorCurrencies.end();
}

int major_index(std::string_view c) {
    auto it = std::find(kMajorCurrencies.begin(), kMajorCurrencies.end(), c);
    return it == kMajorCurrencies.end() ? -1 : static_cast<int>(it - kMajorCurrencies.begin());
}

std::string_view letter_run(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size() && is_letter(s[end])) ++end;
    return s.substr(0, end);
}

double clamp_score(double v) { return text::round_dp(std::clamp(v, -100.0, 100.0), 1); }

struct CachedMeter {
    std::mutex mu;
    std::optional<std::tuple<std::int64_t, Window, Meter>> entry;
};
CachedMeter& meter_cache() {
    static CachedMeter c;
    return c;
}

}  // namespace

std::string_view window_key(Window w) {
    switch (w) {
        case Window::Today: return "today";
        case Window::Hour: return "1h";
        case Window::FourHours: return "4h";
        case Window::Day: return "1d";
        case Window::Week: return "1w";
    }
    return "today";
}

std::string_view window_label(Window w) {
    switch (w) {
        case Window::Today: return "today";
        case Window::Hour: return "last hour";
        case Window::FourHours: return "last 4 hours";
        case Window::Day: return "last 24 hours";
        case Window::Week: return "last week";
    }
    return "today";
}

std::optional<Window> window_from_key(std::string_view key) {
    for (auto w : {Window::Today, Window::Hour, Window::FourHours, Window::Day, Window::Week})
        if (window_key(w) == key) return w;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> parse_currency_pair(std::string_view symbol) {
    const std::string up = text::to_upper_ascii(text::trim(symbol));
    std::string_view s = up;
    std::size_t first = 0;
    while (first < s.size() && !is_letter(s[first])) ++first;
    std::string_view run = letter_run(s.substr(first));
    if (run.size() < 6) {
        auto cut = s.find_last_of("._-");
        run = letter_run(cut == std::string_view::npos ? s : s.substr(cut + 1));
    }
    if (run.size() < 6 || run.size() > 9) return std::nullopt;
    auto base = run.substr(0, 3), quote = run.substr(3, 3);
    if (!is_major(base) || !is_major(quote) || base == quote) return std::nullopt;
    return std::pair{std::string(base), std::string(quote)};
}

const std::vector<std::string>& standard_pair_names() {
    static const std::vector<std::string> names = [] {
        constexpr std::array<std::string_view, 8> order{"EUR", "GBP", "AUD", "NZD", "USD", "CAD", "CHF", "JPY"};
        std::vector<std::string> out;
        for (std::size_t i = 0; i < order.size(); ++i)
            for (std::size_t j = i + 1; j < order.size(); ++j) out.push_back(fmt::format("{}{}", order[i], order[j]));
        return out;
    }();
    return names;
}

PairSelection select_strength_pairs(std::span<const BrokerSymbol> symbols) {
    struct Kept {
        const BrokerSymbol* symbol;
        std::pair<std::string, std::string> pair;
    };
    auto better = [](const BrokerSymbol& a, const BrokerSymbol& b) {
        if (a.visible != b.visible) return a.visible;
        bool a6 = a.name.size() == 6, b6 = b.name.size() == 6;
        if (a6 != b6) return a6;
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    };
    std::map<std::pair<std::string, std::string>, Kept> by_key;
    for (const auto& s : symbols) {
        if (s.trade_mode == "disabled") continue;
        auto pair = parse_currency_pair(s.name);
        if (!pair) continue;
        auto key = std::minmax(pair->first, pair->second);
        std::pair<std::string, std::string> k{key.first, key.second};
        auto it = by_key.find(k);
        if (it == by_key.end()) by_key.emplace(k, Kept{&s, *pair});
        else if (better(s, *it->second.symbol)) it->second = Kept{&s, *pair};
    }
    PairSelection out;
    for (const auto& [key, kept] : by_key) out.pairs.push_back({kept.symbol->name, kept.pair.first, kept.pair.second});
    for (const auto& name : standard_pair_names()) {
        std::string a = name.substr(0, 3), b = name.substr(3, 3);
        auto key = std::minmax(a, b);
        if (!by_key.contains({key.first, key.second})) out.not_offered.push_back(name);
    }
    return out;
}

std::vector<double> pct_changes(std::span<const double> values, std::size_t lag, std::size_t n) {
    std::vector<double> out;
    if (lag == 0 || lag >= values.size()) return out;
    for (std::size_t i = 0; i + lag < values.size(); ++i)
        out.push_back(values[i] > 0 ? (values[i + lag] / values[i] - 1) * 100 : 0.0);
    if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
    return out;
}

Meter compute_meter(std::span<const StrengthPair> pairs, std::size_t lag) {
    struct Acc {
        double norm = 0, raw = 0;
        std::uint32_t count = 0;
        std::array<double, kHistory> slot_sum{};
        std::array<std::uint32_t, kHistory> slot_count{};
    };
    std::map<std::string, Acc> acc;
    std::map<std::pair<int, int>, double> recorded;
    Meter meter;
    for (const auto& p : pairs) {
        if (!is_major(p.base) || !is_major(p.quote) || p.closes.empty() || !p.atr || lag == 0) continue;
        const double last_close = p.closes.back(), atr = *p.atr;
        if (!(last_close > 0) || !(atr > 0)) continue;
        auto changes = pct_changes(p.closes, lag, kHistory);
        if (changes.empty()) continue;
        const double chg = changes.back();
        const double scale = std::sqrt(static_cast<double>(lag)) * (atr / last_close * 100);
        ++meter.pairs_used;
        recorded[{major_index(p.base), major_index(p.quote)}] = chg;
        for (auto [code, sign] : {std::pair{&p.base, 1.0}, std::pair{&p.quote, -1.0}}) {
            auto& a = acc[*code];
            a.norm += sign * chg / scale;
            a.raw += sign * chg;
            ++a.count;
            for (std::size_t k = 0; k < kHistory && k < changes.size(); ++k) {
                a.slot_sum[k] += sign * changes[changes.size() - 1 - k] / scale;
                ++a.slot_count[k];
            }
        }
    }
    for (const auto& [code, a] : acc) {
        CurrencyStrength c;
        c.currency = code;
        c.score = clamp_score(a.norm / a.count * 50);
        c.change_pct = text::round_dp(a.raw / a.count, 3);
        for (std::size_t k = kHistory; k-- > 0;)
            if (a.slot_count[k] > 0) c.history.push_back(clamp_score(a.slot_sum[k] / a.slot_count[k] * 50));
        c.pairs = a.count;
        meter.currencies.push_back(std::move(c));
    }
    std::stable_sort(meter.currencies.begin(), meter.currencies.end(), [](const auto& a, const auto& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.currency < b.currency;
    });
    if (meter.currencies.size() >= 2 && meter.currencies.front().score > meter.currencies.back().score) {
        StrongestVsWeakest sw{meter.currencies.front().currency, meter.currencies.back().currency, {}, {}};
        for (const auto& p : pairs) {
            if ((p.base == sw.strong && p.quote == sw.weak) || (p.base == sw.weak && p.quote == sw.strong)) {
                sw.symbol = p.symbol;
                sw.label = fmt::format("{}/{}", p.base, p.quote);
                break;
            }
        }
        if (!sw.symbol) sw.label = fmt::format("{}/{}", sw.strong, sw.weak);
        meter.strongest_vs_weakest = std::move(sw);
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            if (i == j) continue;
            auto& cell = meter.matrix[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (auto it = recorded.find({i, j}); it != recorded.end()) cell = text::round_dp(it->second, 3);
            else if (auto rev = recorded.find({j, i}); rev != recorded.end())
                cell = text::round_dp((1 / (1 + rev->second / 100) - 1) * 100, 3);
        }
    return meter;
}

void write_meter(JsonWriter& w, const Meter& meter) {
    w.begin_object().key("currencies").begin_array();
    for (const auto& c : meter.currencies) {
        w.begin_object().field("currency", c.currency).key("history").begin_array();
        for (double h : c.history) w.value(h);
        w.end_array().field("score", c.score).field("change_pct", c.change_pct).field("pairs", c.pairs).end_object();
    }
    w.end_array().key("strongest_vs_weakest");
    if (const auto& sw = meter.strongest_vs_weakest)
        w.begin_object()
            .field("strong", sw->strong)
            .field("weak", sw->weak)
            .field("symbol", sw->symbol)
            .field("label", sw->label)
            .end_object();
    else
        w.null();
    w.key("matrix").begin_array();
    for (const auto& row : meter.matrix) {
        w.begin_array();
        for (const auto& cell : row) w.value(cell);
        w.end_array();
    }
    w.end_array().field("pairs_used", meter.pairs_used).end_object();
}

std::string meter_line(const Meter& meter, Window window, std::int64_t minutes) {
    std::vector<std::string> parts;
    for (const auto& c : meter.currencies) parts.push_back(fmt::format("{} {:+.0f}", c.currency, c.score));
    return fmt::format("Currency strength ({}, ATR-normalised, -100..+100, {} pairs, read {} min ago): {}{}",
                       window_label(window), meter.pairs_used, minutes, text::strings_join(parts, ", "),
                       meter.strongest_vs_weakest
                           ? fmt::format("; strongest vs weakest {}", meter.strongest_vs_weakest->label)
                           : std::string());
}

void store_cached_meter(std::int64_t read_at_ms, Window window, Meter meter) {
    auto& c = meter_cache();
    std::lock_guard lk(c.mu);
    c.entry.emplace(read_at_ms, window, std::move(meter));
}

std::optional<std::string> cached_meter_line(std::int64_t now_ms) {
    std::optional<std::tuple<std::int64_t, Window, Meter>> entry;
    {
        auto& c = meter_cache();
        std::lock_guard lk(c.mu);
        entry = c.entry;
    }
    if (!entry) return std::nullopt;
    const auto& [at, window, meter] = *entry;
    const std::int64_t age = now_ms - at;
    if (age >= kMeterFreshMs || meter.currencies.empty()) return std::nullopt;
    return meter_line(meter, window, std::max<std::int64_t>(age, 0) / 60'000);
}

std::optional<std::string> cached_meter_line() { return cached_meter_line(records::now_ms()); }

}  // namespace corvane::market
