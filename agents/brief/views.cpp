#include "agents/brief/views.hpp"

#include <algorithm>
#include <cmath>

#include "agents/instruments/instruments.hpp"
#include "core/text/text.hpp"

namespace corvane::brief {

namespace {

constexpr std::int64_t kProbabilityCap = 1'000'000;

bool digits_at(std::string_view s, std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int num(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

int importance_rank(std::string_view importance) {
    if (importance == "high") return 0;
    if (importance == "medium") return 1;
    return 2;
}

}  // namespace

std::string normalise_choice(std::string_view value, const std::array<std::string_view, 3>& allowed,
                             std::string_view fallback) {
    const std::string v = text::to_lower_unicode(text::trim(value));
    for (auto a : allowed)
        if (v == a) return v;
    return std::string(fallback);
}

SymbolView normalise_symbol_view(SymbolView view) {
    view.bias = normalise_choice(view.bias, {"bullish", "bearish", "neutral"}, "neutral");
    view.confidence = normalise_choice(view.confidence, {"low", "medium", "high"}, "low");
    auto finite_only = [](std::vector<double>& v) {
        std::erase_if(v, [](double x) { return !std::isfinite(x); });
    };
    finite_only(view.support);
    finite_only(view.resistance);
    view.conviction = std::clamp<std::int64_t>(view.conviction, -3, 3);

    TradeIdea& t = view.trade_idea;
    t.direction = normalise_choice(t.direction, {"long", "short", "none"}, "none");
    bool valid = false;
    if (t.direction == "long") valid = t.stop > 0 && t.entry > t.stop && t.entry < t.target;
    else if (t.direction == "short") valid = t.target > 0 && t.target < t.entry && t.entry < t.stop;
    if (valid) {
        t.probability = std::clamp<std::int64_t>(t.probability, 1, 95);
    } else {
        if (t.direction != "none" && t.rationale.empty()) t.rationale = "Levels were inconsistent, so no trade.";
        t.direction = "none";
        t.entry = t.stop = t.target = 0;
        t.probability = 0;
    }

    auto clamped = [](std::int64_t p) { return std::clamp<std::int64_t>(p, 0, kProbabilityCap); };
    std::int64_t total = 0;
    for (const auto& s : view.scenarios) total += clamped(s.probability);
    if (total > 0)
        for (auto& s : view.scenarios) s.probability = (clamped(s.probability) * 100 + total / 2) / total;
    return view;
}

bool is_rfc3339(std::string_view s) {
    // YYYY-MM-DD
    if (!digits_at(s, 0, 4) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
        !digits_at(s, 8, 2))
        return false;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
    if (!digits_at(s, 11, 2) || s[13] != ':' || !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2))
        return false;
    const int month = num(s, 5, 2), day = num(s, 8, 2), hour = num(s, 11, 2), minute = num(s, 14, 2),
              second = num(s, 17, 2);
    const int year = num(s, 0, 4);
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
    if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return false;
    if (hour > 23 || minute > 59 || second > 60) return false;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i == s.size()) return false;
    if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
    if (s[i] != '+' && s[i] != '-') return false;
    if (i + 6 != s.size() || !digits_at(s, i + 1, 2) || s[i + 3] != ':' || !digits_at(s, i + 4, 2)) return false;
    return num(s, i + 1, 2) <= 23 && num(s, i + 4, 2) <= 59;
}

Brief normalise_brief(Brief brief, const std::vector<std::string>& watchlist) {
    for (auto& v : brief.symbols) v = normalise_symbol_view(std::move(v));
    if (brief.symbols.size() >= 2) {
        auto position = [&](const std::string& symbol) {
            for (std::size_t i = 0; i < watchlist.size(); ++i)
                if (text::iequals_ascii(watchlist[i], symbol)) return i;
            return watchlist.size();
        };
        std::stable_sort(brief.symbols.begin(), brief.symbols.end(),
                         [&](const SymbolView& a, const SymbolView& b) { return position(a.symbol) < position(b.symbol); });
    }
    for (auto& m : brief.macro) {
        m.policy_stance = normalise_choice(m.policy_stance, {"hawkish", "neutral", "dovish"}, "neutral");
        m.score = std::clamp<std::int64_t>(m.score, -2, 2);
        m.currency = text::to_upper_unicode(text::trim(m.currency));
    }
    for (auto& e : brief.key_events) {
        e.importance = normalise_choice(e.importance, {"high", "medium", "low"}, "medium");
        if (!is_rfc3339(text::trim(e.time_utc))) e.time_utc.clear();
    }
    if (brief.key_events.size() >= 2) {
        std::stable_sort(brief.key_events.begin(), brief.key_events.end(), [](const KeyEvent& a, const KeyEvent& b) {
            const int ra = importance_rank(a.importance), rb = importance_rank(b.importance);
            if (ra != rb) return ra < rb;
            return a.time_utc < b.time_utc;
        });
    }
    return brief;
}

std::vector<std::string> watchlist_currencies(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols)
        for (auto& c : instruments::symbol_currencies(s))
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
    return out;
}

}  // namespace corvane::brief
