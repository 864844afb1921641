#include "agents/watch/changes.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "agents/instruments/instruments.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/texts.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::watch {

namespace {

constexpr std::int64_t kReleaseWindowMs = 21'600'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kToldForMs = 10'800'000;

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

void add_once(std::vector<std::string>& v, const std::string& x) {
    if (!contains(v, x)) v.push_back(x);
}

std::string backing_label(const std::optional<std::string>& b) {
    if (!b) return "nothing backed";
    if (*b == "?") return "not measured";
    return fmt::format("{} backed", *b);
}

std::string_view zone_text(WatchZone z) {
    switch (z) {
        case WatchZone::PastOneR: return "past +1R";
        case WatchZone::NearTarget: return "near its target";
        case WatchZone::NearStop: return "near its stop";
        case WatchZone::NoStop: return "without a stop loss";
        default: return "";
    }
}

bool over_cap(const WatchSnapshot& s) {
    return s.heat_cap_pct > 0 && s.heat_pct && *s.heat_pct > s.heat_cap_pct + 1e-9;
}

// A symbol's currencies, or its key when it has none.
std::vector<std::string> symbol_keys(const std::string& symbol) {
    auto c = instruments::symbol_currencies(symbol);
    if (c.empty()) return {instruments::symbol_key(symbol)};
    return c;
}

void technical_changes(const WatchSnapshot& base, const WatchSnapshot& cur, std::vector<WatchChange>& out) {
    for (const auto& [symbol, sr] : cur.scores) {
        const auto& [score, reading] = sr;
        std::string text;
        auto prev = base.scores.find(symbol);
        if (prev == base.scores.end()) {
            if (cur.backed && !backed_text(cur, symbol) && !is_watched_symbol(cur, symbol)) continue;
            text = fmt::format("{}: now watched, technical score {:+} ({}).", symbol, score, reading);
        } else {
            const auto& [old_score, old_reading] = prev->second;
            const std::int64_t d = std::llabs(static_cast<std::int64_t>(score) - old_score);
            if (base.backed && cur.backed) {
                const auto before = backed_text(base, symbol);
                const auto after = backed_text(cur, symbol);
                if (before == after) continue;
                if (d <= 7 && reading != old_reading) continue;
                text = fmt::format("{}: {} -> {} (technical score {:+} ({}) -> {:+} ({})).", symbol,
                                   backing_label(before), backing_label(after), old_score, old_reading, score, reading);
            } else {
                if (reading == old_reading || d <= 7) continue;
                text = fmt::format("{}: technical score {:+} ({}) -> {:+} ({}).", symbol, old_score, old_reading, score,
                                   reading);
            }
        }
        out.push_back({std::move(text), {}, false,
                       is_watched_symbol(cur, symbol) ? Reach::Watched : Reach::Background, ChangeKind::Technical});
    }
}

std::optional<std::string> app_position_text(const std::string& ticket, const WatchedPosition& p,
                                             const WatchSnapshot& cur, const WatchContext& ctx) {
    const auto currencies = instruments::symbol_currencies(p.symbol);
    if (!ctx.releases.empty() && !currencies.empty()) {
        const ReleaseDue* first = nullptr;
        for (const auto& r : ctx.releases) {
            const std::int64_t ahead = r.at_ms - cur.at_ms;
            if (ahead < 0 || ahead > kReleaseWindowMs || !contains(currencies, r.currency)) continue;
            if (!first || r.at_ms < first->at_ms) first = &r;
        }
        if (first) {
            const std::string when =
                release_when_text(fmt::format("{} {}", first->currency, scorecard::one_line(first->title)), first->at_ms, cur.at_ms);
            return fmt::format(
                "New position #{} {} {} placed by the app itself (auto mode), with a high-impact release due: {}. "
                "Decide whether it should be held through it.",
                ticket, p.side, p.symbol, when);
        }
    }
    const std::pair<std::string, std::int64_t>* latest = nullptr;
    for (const auto& c : ctx.app_closes) {
        if (!symbol_match(c.first, p.symbol) || cur.at_ms - c.second > kDayMs) continue;
        if (!latest || c.second >= latest->second) latest = &c;
    }
    if (!latest) return std::nullopt;
    const std::int64_t d = cur.at_ms - latest->second;
    const std::int64_t m = std::max<std::int64_t>(std::max<std::int64_t>(d, 0) / 60'000, 1);
    const std::string age = d < 7'200'000 ? fmt::format("{} min ago", m) : fmt::format("{} h ago", m / 60);
    return fmt::format(
        "New position #{} {} {} placed by the app itself (auto mode), on a symbol you closed a position on {}.", ticket,
        p.side, p.symbol, age);
}

void position_changes(const WatchSnapshot& base, const WatchSnapshot& cur, const WatchContext& ctx,
                      std::vector<WatchChange>& out) {
    for (const auto& [ticket, p] : cur.positions) {
        auto prev = base.positions.find(ticket);
        if (prev != base.positions.end()) {
            if (p.zone == prev->second.zone || p.zone == WatchZone::Normal || p.zone == WatchZone::Unknown) continue;
            if (p.zone == WatchZone::PastOneR &&
                (ctx.manage_mode == 1 || (ctx.manage_mode == 2 && p.magic && *p.magic == ctx.desk_magic)))
                continue;
            const std::string r = p.r ? fmt::format(" ({}R)", scorecard::signed_fixed(*p.r, 2)) : std::string();
            out.push_back({fmt::format("Position #{} {} {} is {}{}.", ticket, p.side, p.symbol, zone_text(p.zone), r),
                           {}, false, Reach::MustSee, ChangeKind::Position});
            continue;
        }
        if (ctx.app_tickets.contains(ticket) && p.zone != WatchZone::NoStop) {
            if (auto text = app_position_text(ticket, p, cur, ctx))
                out.push_back({std::move(*text), {}, false, Reach::Watched, ChangeKind::Position});
            continue;
        }
        out.push_back({fmt::format("New position #{} {} {}{}.", ticket, p.side, p.symbol,
                                   p.zone == WatchZone::NoStop ? ", without a stop loss" : ""),
                       {}, false, Reach::MustSee, ChangeKind::Position});
    }
    for (const auto& [ticket, p] : base.positions) {
        if (cur.positions.contains(ticket) || ctx.app_tickets.contains(ticket)) continue;
        out.push_back({fmt::format("Position #{} {} {} was closed.", ticket, p.side, p.symbol), {}, false,
                       Reach::Background, ChangeKind::PositionClosed});
    }
}

struct NewsGroup {
    std::vector<std::string> titles;
    std::vector<std::string> keys;
    bool urgent = false;
};

void news_changes(const WatchSnapshot& base, const WatchSnapshot& cur, std::vector<WatchChange>& out) {
    std::vector<std::string> position_currencies;
    for (const auto& [ticket, p] : cur.positions)
        for (auto& c : instruments::symbol_currencies(p.symbol)) add_once(position_currencies, c);
    const auto watched = watched_symbols(cur);
    const auto currencies = watched_currencies(cur);

    NewsGroup on_watch, backed;
    for (const auto& [id, title] : cur.news_high) {
        bool seen = false;
        for (const auto& b : base.news_high) seen = seen || b.first == id;
        if (seen) continue;
        auto it = cur.news_symbols.find(id);
        if (it == cur.news_symbols.end() || it->second.empty()) continue;
        const auto& symbols = it->second;
        const auto kept = news_symbol_on_watch(symbols, cur);
        if (!kept.empty()) {
            if (contains(cur.news_urgent, id)) {
                for (const auto& s : symbols) {
                    bool touches = false;
                    for (const auto& c : instruments::symbol_currencies(s)) touches = touches || contains(position_currencies, c);
                    for (const auto& [ticket, p] : cur.positions) touches = touches || symbol_match(s, p.symbol);
                    if (touches) {
                        on_watch.urgent = true;
                        break;
                    }
                }
            }
            for (const auto& s : kept)
                for (const auto& key : symbol_keys(s)) {
                    bool wanted = contains(currencies, key);
                    for (const auto& w : watched) wanted = wanted || symbol_match(key, w);
                    if (wanted) add_once(on_watch.keys, key);
                }
            on_watch.titles.push_back(title);
            continue;
        }
        std::vector<std::string> matching;
        for (const auto& s : symbols) {
            if (!cur.backed) {
                matching.push_back(s);
                continue;
            }
            for (const auto& [key, text] : *cur.backed)
                if (symbol_match(s, key)) {
                    matching.push_back(s);
                    break;
                }
        }
        if (cur.backed && matching.empty()) continue;
        for (const auto& s : matching)
            for (const auto& key : symbol_keys(s)) add_once(backed.keys, key);
        backed.titles.push_back(title);
    }
    auto emit = [&](const NewsGroup& g, Reach reach) {
        if (g.titles.empty()) return;
        std::vector<std::string> quoted;
        for (std::size_t i = 0; i < g.titles.size() && i < 3; ++i) quoted.push_back(fmt::format("\"{}\"", scorecard::one_line(g.titles[i])));
        out.push_back({fmt::format("High-impact news: {}.", text::strings_join(quoted, "; ")), g.keys, g.urgent, reach,
                       ChangeKind::News});
    };
    emit(on_watch, Reach::Watched);
    emit(backed, Reach::Background);
}

}  // namespace

bool symbol_match(std::string_view a, std::string_view b) {
    const std::string ka = instruments::symbol_key(a);
    const std::string kb = instruments::symbol_key(b);
    if (ka.empty() || kb.empty()) return false;
    if (ka == kb) return true;
    return ka.size() > 5 && kb.size() > 5 && ka.compare(0, 6, kb, 0, 6) == 0;
}

std::vector<std::string> watched_symbols(const WatchSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& [ticket, p] : s.positions) add_once(out, p.symbol);
    for (const auto& idea : s.pending)
        if (idea.kind == "open") add_once(out, idea.symbol);
    return out;
}

bool is_watched_symbol(const WatchSnapshot& s, std::string_view symbol) {
    for (const auto& w : watched_symbols(s))
        if (symbol_match(symbol, w)) return true;
    return false;
}

std::vector<std::string> watched_currencies(const WatchSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& w : watched_symbols(s))
        for (auto& c : instruments::symbol_currencies(w)) add_once(out, c);
    return out;
}

std::optional<std::string> backed_text(const WatchSnapshot& s, std::string_view symbol) {
    if (!s.backed) return std::nullopt;
    for (const auto& [key, text] : *s.backed)
        if (symbol_match(key, symbol)) return text;
    return std::nullopt;
}

std::vector<std::string> news_symbol_on_watch(const std::vector<std::string>& symbols, const WatchSnapshot& s) {
    const auto watched = watched_symbols(s);
    const auto currencies = watched_currencies(s);
    std::vector<std::string> out;
    for (const auto& sym : symbols) {
        bool on = false;
        for (const auto& w : watched) on = on || symbol_match(sym, w);
        if (!on)
            for (const auto& c : instruments::symbol_currencies(sym)) on = on || contains(currencies, c);
        if (on) out.push_back(sym);
    }
    return out;
}

std::vector<WatchChange> watch_changes(const std::optional<WatchSnapshot>& baseline, const WatchSnapshot& current,
                                       const WatchContext& ctx) {
    std::vector<WatchChange> out;
    if (!baseline) {
        out.push_back({"First look: nothing is saved from an earlier one.", {}, false, Reach::Notice, ChangeKind::FirstLook});
        return out;
    }
    const WatchSnapshot& base = *baseline;
    const WatchSnapshot& cur = current;
    technical_changes(base, cur, out);
    position_changes(base, cur, ctx, out);

    std::size_t added = 0, gone = 0;
    for (const auto& o : cur.orders) added += !contains(base.orders, o);
    for (const auto& o : base.orders) gone += !contains(cur.orders, o);
    if (added + gone > 0)
        out.push_back({fmt::format("Pending orders changed ({} new, {} filled or cancelled).", added, gone), {}, false,
                       Reach::MustSee, ChangeKind::PendingOrders});

    news_changes(base, cur, out);

    if (cur.brief_day && cur.brief_day != base.brief_day)
        out.push_back({"Today's morning brief is ready.", {}, false, Reach::Notice, ChangeKind::Brief});

    const auto currencies = watched_currencies(cur);
    if (!currencies.empty()) {
        for (const auto& ev : cur.events_soon) {
            if (contains(base.events_soon, ev)) continue;
            bool names = false;
            std::string_view rest = ev.second;
            for (;;) {
                const auto sp = rest.find(' ');
                const std::string word(rest.substr(0, sp));
                names = names || contains(currencies, word);
                if (sp == std::string_view::npos) break;
                rest.remove_prefix(sp + 1);
            }
            if (!names) continue;
            out.push_back({fmt::format("High-impact release coming: {}.",
                                       release_when_text(scorecard::one_line(ev.second), ev.first, cur.at_ms)),
                           {}, false, Reach::Watched, ChangeKind::Release});
        }
    }

    if (over_cap(cur) && !over_cap(base))
        out.push_back({fmt::format("Open risk is {}% of equity, above the {}% cap: if every stop is hit the loss is "
                                   "bigger than planned.",
                                   scorecard::fixed(*cur.heat_pct, 1), text::number_text(cur.heat_cap_pct)),
                       {}, false, Reach::MustSee, ChangeKind::OpenRisk});
    return out;
}

std::vector<WatchChange> fresh_changes(const std::vector<WatchChange>& changes,
                                       const std::map<std::string, std::int64_t>& last_told, std::int64_t now_ms) {
    std::vector<WatchChange> out;
    for (const auto& c : changes) {
        bool drop = c.kind == ChangeKind::News && !c.urgent && !c.symbols.empty() && !last_told.empty();
        if (drop)
            for (const auto& key : c.symbols) {
                auto it = last_told.find(key);
                if (it == last_told.end() || now_ms - it->second >= kToldForMs) {
                    drop = false;
                    break;
                }
            }
        if (!drop) out.push_back(c);
    }
    return out;
}

std::vector<std::string> news_change_keys(const std::vector<WatchChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes)
        if (c.kind == ChangeKind::News)
            for (const auto& k : c.symbols) add_once(out, k);
    return out;
}

std::vector<std::string> change_texts(const std::vector<WatchChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) out.push_back(c.text);
    return out;
}

std::optional<std::pair<std::string, std::int64_t>> next_app_close_row(sql::Stmt& st) {
    for (;;) {
        auto more = st.step();
        if (!more || !*more) return std::nullopt;
        auto symbol = records::row_get_string(st, 0);
        auto at = records::row_get_i64(st, 1);
        if (symbol && at) return std::pair{std::move(*symbol), *at};
    }
}

}  // namespace corvane::watch
