#include "agents/backtest/walk_forward/list.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "agents/backtest/walk_forward/records.hpp"
#include "agents/market/bars.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::backtest {
namespace {

// The headline figures of stored walk-forward results, kept for the process: walk-forward rows never
// change and ids are never reused, and each entry also carries the hash and length of the text it
// was read from, so a different text under the same id (another database) is read again.
struct Headline {
    std::size_t hash = 0;
    std::size_t size = 0;
    bool readable = false;
    std::string objective;
    std::uint32_t windows = 0;
    backtest_model::SideStats oos;
};
std::mutex g_headlines_m;
std::unordered_map<std::int64_t, Headline> g_headlines;  // by walk-forward id
constexpr std::size_t kHeadlinesKept = 20000;

Headline headline_of(std::int64_t id, const std::string& text) {
    const std::size_t hash = std::hash<std::string>{}(text);
    {
        std::lock_guard lk(g_headlines_m);
        auto it = g_headlines.find(id);
        if (it != g_headlines.end() && it->second.hash == hash && it->second.size == text.size()) return it->second;
    }
    Headline h;
    h.hash = hash;
    h.size = text.size();
    // Stored text from a restored copy is outside input: a result that doesn't read shows zeros.
    if (auto r = parse_wf_result(text)) {
        h.readable = true;
        h.objective = std::move(r->spec.objective);
        h.windows = r->spec.windows;
        h.oos = r->oos;
    }
    std::lock_guard lk(g_headlines_m);
    if (g_headlines.size() >= kHeadlinesKept) g_headlines.clear();
    g_headlines[id] = h;
    return h;
}

constexpr std::string_view kOverlapSql =
    "SELECT kind, wf_id, MIN(viewed_ms) FROM holdout_views "
    "WHERE symbol = ?1 AND tf = ?2 AND NOT (kind = ?3 AND wf_id = ?4) AND from_t < ?6 AND to_t > ?5 "
    "GROUP BY kind, wf_id";

std::uint32_t saturate_u32(std::int64_t v) {
    if (v <= 0) return 0;
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

}  // namespace

Result<HoldoutState> holdout_state(sql::Db& db, std::string_view kind, std::int64_t id,
                                   const std::vector<std::string>& symbols, std::string_view tf, std::int64_t from_t,
                                   std::int64_t to_t) {
    HoldoutState s;
    {
        CORVANE_TRY(st, db.prepare("SELECT COUNT(*), MIN(viewed_ms) FROM holdout_views WHERE kind = ?1 AND wf_id = ?2"));
        st->bind(1, kind).bind(2, id);
        CORVANE_TRY(has, st->step());
        if (*has) {
            CORVANE_TRY(count, records::row_get_i64(*st, 0));
            CORVANE_TRY(first, records::row_get_opt_i64(*st, 1));
            const std::uint32_t per = symbols.empty() ? 1u : saturate_u32(static_cast<std::int64_t>(symbols.size()));
            s.views = saturate_u32(*count) / per;
            s.first_viewed_ms = *first;
        }
    }
    struct Entry {
        std::string kind;
        std::int64_t id;
        std::int64_t first;
    };
    std::vector<Entry> entries;
    CORVANE_TRY(st, db.prepare(kOverlapSql));
    for (const auto& symbol : symbols) {
        st->reset();
        st->bind(1, symbol).bind(2, tf).bind(3, kind).bind(4, id).bind(5, from_t).bind(6, to_t);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(other_kind, records::row_get_string(*st, 0));
            CORVANE_TRY(other_id, records::row_get_i64(*st, 1));
            CORVANE_TRY(first, records::row_get_i64(*st, 2));
            auto it = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry& e) { return e.kind == *other_kind && e.id == *other_id; });
            if (it != entries.end()) it->first = std::min(it->first, *first);
            else entries.push_back({std::move(*other_kind), *other_id, *first});
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    s.from = market::format_mt_time(from_t);
    s.to = market::format_mt_time(to_t);
    for (const auto& e : entries) {
        s.seen_elsewhere.emplace_back(e.id, e.first);
        s.elsewhere.push_back(fmt::format("{}walk-forward #{}", e.kind == "portfolio" ? "portfolio " : "", e.id));
    }
    s.reserved = true;
    return s;
}

Result<HoldoutState> wf_holdout_state(sql::Db& db, std::int64_t id) {
    std::string symbol, tf;
    std::optional<std::int64_t> from, to;
    {
        CORVANE_TRY(st, db.prepare("SELECT symbol, tf, holdout_from_t, holdout_to_t FROM walk_forwards WHERE id = ?1"));
        st->bind(1, id);
        CORVANE_TRY(has, st->step());
        if (!*has) return HoldoutState{};
        CORVANE_TRY(sym, records::row_get_string(*st, 0));
        CORVANE_TRY(t, records::row_get_string(*st, 1));
        CORVANE_TRY(f, records::row_get_opt_i64(*st, 2));
        CORVANE_TRY(e, records::row_get_opt_i64(*st, 3));
        symbol = std::move(*sym);
        tf = std::move(*t);
        from = *f;
        to = *e;
    }
    if (!from || !to) return HoldoutState{};
    return holdout_state(db, "walk_forward", id, {symbol}, tf, *from, *to);
}

Result<std::vector<WfListItem>> list_walk_forwards(sql::Db& db, std::uint32_t limit) {
    std::vector<WfListItem> items;
    std::vector<std::string> results;
    {
        CORVANE_TRY(st,
                    db.prepare("SELECT id, created_ms, name, symbol, tf, result FROM walk_forwards ORDER BY id DESC LIMIT ?1"));
        st->bind(1, static_cast<std::int64_t>(limit));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            WfListItem item;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(created, records::row_get_i64(*st, 1));
            CORVANE_TRY(name, records::row_get_string(*st, 2));
            CORVANE_TRY(symbol, records::row_get_string(*st, 3));
            CORVANE_TRY(tf, records::row_get_string(*st, 4));
            CORVANE_TRY(result, records::row_get_string(*st, 5));
            item.id = *id;
            item.created_ms = *created;
            item.name = std::move(*name);
            item.symbol = std::move(*symbol);
            item.timeframe = std::move(*tf);
            items.push_back(std::move(item));
            results.push_back(std::move(*result));
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        WfListItem& item = items[i];
        Headline h = headline_of(item.id, results[i]);
        if (h.readable) {
            item.objective = std::move(h.objective);
            item.windows = h.windows;
            item.oos = h.oos;
        }
        results[i] = std::string();
        CORVANE_TRY(holdout, wf_holdout_state(db, item.id));
        item.holdout = std::move(*holdout);
        CORVANE_TRY(data, records::experiment_package_rows(db, "walk_forward", item.id));
        item.data = std::move(*data);
    }
    return items;
}

void write_holdout_state(JsonWriter& w, const HoldoutState& s) {
    w.begin_object()
        .field("reserved", s.reserved)
        .field("from", s.from)
        .field("to", s.to)
        .field("views", s.views)
        .field("first_viewed_ms", s.first_viewed_ms);
    w.key("seen_elsewhere").begin_array();
    for (const auto& [id, ms] : s.seen_elsewhere) w.begin_array().value(static_cast<long long>(id)).value(static_cast<long long>(ms)).end_array();
    w.end_array();
    w.key("elsewhere").strings(s.elsewhere);
    w.end_object();
}

std::string holdout_state_json(const HoldoutState& s) {
    JsonWriter w;
    write_holdout_state(w, s);
    return w.take();
}

void write_side_stats(JsonWriter& w, const backtest_model::SideStats& s) {
    w.begin_object()
        .field("trades", s.trades)
        .field("win_rate", s.win_rate)
        .field("expectancy_r", s.expectancy_r)
        .field("net_r", s.net_r)
        .field("profit_factor", s.profit_factor)
        .end_object();
}

void write_wf_list_item(JsonWriter& w, const WfListItem& i) {
    w.begin_object()
        .field("id", static_cast<long long>(i.id))
        .field("created_ms", static_cast<long long>(i.created_ms))
        .field("name", i.name)
        .field("symbol", i.symbol)
        .field("timeframe", i.timeframe)
        .field("objective", i.objective)
        .field("windows", i.windows);
    w.key("oos");
    write_side_stats(w, i.oos);
    w.key("holdout");
    write_holdout_state(w, i.holdout);
    w.key("data");
    records::write_package_summary(w, i.data);
    w.end_object();
}

std::string wf_list_json(const std::vector<WfListItem>& items) {
    JsonWriter w;
    w.begin_array();
    for (const auto& i : items) write_wf_list_item(w, i);
    w.end_array();
    return w.take();
}

}  // namespace corvane::backtest
