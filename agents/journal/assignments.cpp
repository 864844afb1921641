#include "agents/journal/assignments.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records/strat_refs.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::journal {

const std::string_view kTradeSelectionQuery =
    "SELECT k.id, k.name, k.scope, k.archived, k.multi, v.id, v.name, v.archived FROM trade_category_values tv\n"
    "         JOIN journal_category_values v ON v.id = tv.value_id JOIN journal_categories k ON k.id = v.category_id\n"
    "         WHERE tv.trade_id = ?1 AND tv.state = 'confirmed' ORDER BY k.position, k.id, v.position, v.id";
const std::string_view kDaySelectionQuery =
    "SELECT k.id, k.name, k.scope, k.archived, k.multi, v.id, v.name, v.archived FROM trading_day_category_values dv\n"
    "         JOIN journal_category_values v ON v.id = dv.value_id JOIN journal_categories k ON k.id = v.category_id\n"
    "         WHERE dv.day_id = ?1 ORDER BY k.position, k.id, v.position, v.id";

namespace {

constexpr std::size_t kMaxCategoriesPerSave = 50;

std::string scope_word(std::string_view scope) { return scope == "day" ? "day category" : "trade category"; }

std::string list_text(const std::vector<std::int64_t>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(ids[i]);
    }
    return out + "]";
}

}  // namespace

std::string id_list_text(const std::int64_t* ids, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += std::to_string(ids[i]);
    }
    return out;
}

std::string category_selections_json(const std::vector<CategorySelection>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) {
        w.begin_object()
            .field("category_id", s.category_id)
            .field("name", s.name)
            .field("scope", s.scope)
            .field("archived", s.archived)
            .field("multi", s.multi)
            .key("values")
            .begin_array();
        for (const auto& v : s.values)
            w.begin_object().field("id", v.id).field("name", v.name).field("archived", v.archived).end_object();
        w.end_array().end_object();
    }
    w.end_array();
    return w.take();
}

Result<std::vector<std::int64_t>> check_category_picks(sql::Db& db, std::string_view scope, std::int64_t category_id,
                                                       const std::vector<std::int64_t>& picks,
                                                       const std::set<std::int64_t>& held) {
    CORVANE_TRY(st, db.prepare("SELECT scope, multi, archived, name FROM journal_categories WHERE id = ?1"));
    st->bind(1, category_id);
    CORVANE_TRY(found, st->step());
    if (!*found) return fail("that category no longer exists");
    CORVANE_TRY(own_scope, records::row_get_string(*st, 0));
    CORVANE_TRY(multi, records::row_get_i64(*st, 1));
    CORVANE_TRY(category_archived, records::row_get_i64(*st, 2));
    CORVANE_TRY(name, records::row_get_string(*st, 3));
    if (*own_scope != scope)
        return fail(fmt::format("\"{}\" is a {}, not a {}", *name, scope_word(*own_scope), scope_word(scope)));
    std::vector<std::int64_t> unique;
    for (auto id : picks)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    if (*multi == 0 && unique.size() > 1) return fail(fmt::format("\"{}\" takes one value", *name));
    for (auto id : unique) {
        CORVANE_TRY(vs, db.prepare("SELECT category_id, archived, name FROM journal_category_values WHERE id = ?1"));
        vs->bind(1, id);
        CORVANE_TRY(row, vs->step());
        if (!*row) return fail(fmt::format("a value picked for \"{}\" no longer exists", *name));
        CORVANE_TRY(owner, records::row_get_i64(*vs, 0));
        CORVANE_TRY(value_archived, records::row_get_i64(*vs, 1));
        CORVANE_TRY(value_name, records::row_get_string(*vs, 2));
        if (*owner != category_id) return fail(fmt::format("a value picked isn't one of \"{}\"'s", *name));
        if ((*value_archived != 0 || *category_archived != 0) && !held.contains(id))
            return fail(fmt::format(
                "\"{}\" is archived: it stays where it is used, but can't be newly assigned (restore it first)",
                *value_name));
    }
    return unique;
}

Status set_trade_categories(sql::Db& db, std::int64_t trade_id, std::string_view account, const CategoryPicks& picks,
                            std::int64_t now_ms) {
    if (picks.size() > kMaxCategoriesPerSave) return fail("up to 50 categories at a time");
    for (const auto& [category_id, wanted] : picks) {
        std::set<std::int64_t> held;
        {
            CORVANE_TRY(st, db.prepare("SELECT tv.value_id FROM trade_category_values tv JOIN journal_category_values v "
                                       "ON v.id = tv.value_id WHERE tv.trade_id = ?1 AND v.category_id = ?2"));
            st->bind(1, trade_id).bind(2, category_id);
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) break;
                CORVANE_TRY(id, records::row_get_i64(*st, 0));
                held.insert(*id);
            }
        }
        CORVANE_TRY(checked, check_category_picks(db, "trade", category_id, wanted, held));
        for (auto id : held) {
            if (std::find(checked->begin(), checked->end(), id) != checked->end()) continue;
            CORVANE_TRY(gone, db.run("DELETE FROM trade_category_values WHERE trade_id = ?1 AND value_id = ?2", trade_id,
                                     id));
        }
        for (auto id : *checked) {
            CORVANE_TRY(put, db.run("INSERT INTO trade_category_values (trade_id, account, value_id, state, assigned_ms) "
                                    "VALUES (?1, ?2, ?3, 'confirmed', ?4)\n"
                                    "                 ON CONFLICT(trade_id, value_id) DO UPDATE SET state = 'confirmed'",
                                    trade_id, std::string(account), id, now_ms));
        }
    }
    return {};
}

Result<std::vector<CategorySelection>> read_category_selections(sql::Db& db, std::string_view query, std::int64_t id) {
    CORVANE_TRY(st, db.prepare(query));
    st->bind(1, id);
    std::vector<CategorySelection> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(category_id, records::row_get_i64(*st, 0));
        CORVANE_TRY(name, records::row_get_string(*st, 1));
        CORVANE_TRY(scope, records::row_get_string(*st, 2));
        CORVANE_TRY(archived, records::row_get_i64(*st, 3));
        CORVANE_TRY(multi, records::row_get_i64(*st, 4));
        CORVANE_TRY(value_id, records::row_get_i64(*st, 5));
        CORVANE_TRY(value_name, records::row_get_string(*st, 6));
        CORVANE_TRY(value_archived, records::row_get_i64(*st, 7));
        if (out.empty() || out.back().category_id != *category_id)
            out.push_back(CategorySelection{*category_id, std::move(*name), std::move(*scope), *archived != 0,
                                            *multi != 0, {}});
        out.back().values.push_back(SelectedValue{*value_id, std::move(*value_name), *value_archived != 0});
    }
    return out;
}

Result<std::vector<CategorySelection>> save_trade_categories(records::SharedDb& shared, std::int64_t trade_id,
                                                             std::string_view account, const CategoryPicks& picks,
                                                             std::int64_t now_ms) {
    {
        auto g = shared.lock();
        auto saved = sql::in_transaction(g.db(), [&] { return set_trade_categories(g.db(), trade_id, account, picks, now_ms); });
        if (!saved) return std::unexpected(saved.error());
    }
    return trade_category_selections(shared, trade_id);
}

std::vector<CategorySelection> trade_category_selections(records::SharedDb& shared, std::int64_t trade_id) {
    auto g = shared.lock();
    auto r = read_category_selections(g.db(), kTradeSelectionQuery, trade_id);
    if (!r) return {};
    return std::move(*r);
}

std::map<std::int64_t, std::set<std::int64_t>> confirmed_values_for_trades(records::SharedDb& shared,
                                                                           const std::vector<std::int64_t>& ids,
                                                                           bool* failed) {
    std::map<std::int64_t, std::set<std::int64_t>> out;
    if (failed) *failed = false;
    for (std::size_t at = 0; at < ids.size(); at += kIdChunk) {
        const std::size_t n = std::min(kIdChunk, ids.size() - at);
        const std::string text =
            "SELECT trade_id, value_id FROM trade_category_values WHERE state = 'confirmed' AND trade_id IN (" +
            id_list_text(ids.data() + at, n) + ")";
        auto g = shared.lock();
        auto chunk = [&]() -> Status {
            CORVANE_TRY(st, g->prepare(text));
            for (;;) {
                CORVANE_TRY(more, st->step());
                if (!*more) return {};
                CORVANE_TRY(trade, records::row_get_i64(*st, 0));
                CORVANE_TRY(value, records::row_get_i64(*st, 1));
                out[*trade].insert(*value);
            }
        }();
        if (!chunk && failed) *failed = true;
    }
    return out;
}

Result<std::string> categories_fingerprint_text(records::SharedDb& shared, std::optional<std::int64_t> day_id,
                                                const std::vector<std::int64_t>& trade_ids) {
    std::vector<std::int64_t> day_values;
    if (day_id) {
        auto g = shared.lock();
        CORVANE_TRY(selections, read_category_selections(g.db(), kDaySelectionQuery, *day_id));
        for (const auto& s : *selections)
            for (const auto& v : s.values) day_values.push_back(v.id);
        std::sort(day_values.begin(), day_values.end());
    }
    bool failed = false;
    auto values = confirmed_values_for_trades(shared, trade_ids, &failed);
    if (failed) return fail("the trades' category values couldn't be read");
    std::string text = "day:" + list_text(day_values);
    std::vector<std::int64_t> trades = trade_ids;
    std::sort(trades.begin(), trades.end());
    trades.erase(std::unique(trades.begin(), trades.end()), trades.end());
    for (auto id : trades) {
        std::vector<std::int64_t> list;
        if (auto it = values.find(id); it != values.end()) list.assign(it->second.begin(), it->second.end());
        text += "\n" + std::to_string(id) + ":" + list_text(list);
    }
    return text;
}

Result<std::string> categories_fingerprint(records::SharedDb& shared, std::optional<std::int64_t> day_id,
                                           const std::vector<std::int64_t>& trade_ids) {
    CORVANE_TRY(text, categories_fingerprint_text(shared, day_id, trade_ids));
    return records::sha256_hex(*text);
}

}  // namespace corvane::journal
