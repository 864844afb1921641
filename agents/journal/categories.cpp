#include "agents/journal/categories.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace {

constexpr std::size_t kMaxNameChars = 40;
constexpr std::int64_t kMaxValues = 50;

constexpr std::string_view kValueUses =
    "SELECT value_id, COUNT(*) FROM trade_category_values WHERE state = 'confirmed' GROUP BY value_id\n"
    "         UNION ALL SELECT value_id, COUNT(*) FROM trading_day_category_values GROUP BY value_id";
constexpr std::string_view kCategoryUses =
    "SELECT v.category_id, COUNT(DISTINCT tv.trade_id) FROM trade_category_values tv JOIN journal_category_values v "
    "ON v.id = tv.value_id\n"
    "         WHERE tv.state = 'confirmed' GROUP BY v.category_id\n"
    "         UNION ALL SELECT v.category_id, COUNT(DISTINCT dv.day_id) FROM trading_day_category_values dv JOIN "
    "journal_category_values v ON v.id = dv.value_id GROUP BY v.category_id";
constexpr std::string_view kValues =
    "SELECT id, category_id, name, position, archived, created_ms, updated_ms FROM journal_category_values "
    "ORDER BY category_id, position, id";
constexpr std::string_view kCategories =
    "SELECT id, scope, name, description, multi, position, archived, created_ms, updated_ms FROM journal_categories "
    "ORDER BY position, id";

// Runs a two-column (id, count) statement, adding the counts per id.
Status add_counts(sql::Db& db, std::string_view text, std::map<std::int64_t, std::uint64_t>& into) {
    CORVANE_TRY(st, db.prepare(text));
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) return {};
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(n, records::row_get_i64(*st, 1));
        into[*id] += static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    }
}

std::uint32_t count_of(const std::map<std::int64_t, std::uint64_t>& m, std::int64_t id) {
    auto it = m.find(id);
    if (it == m.end()) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->second, UINT32_MAX));
}

Result<std::vector<JournalCategory>> read_catalogue(sql::Db& db, bool with_uses) {
    std::map<std::int64_t, std::uint64_t> value_uses, category_uses;
    if (with_uses) {
        CORVANE_TRY(a, add_counts(db, kValueUses, value_uses));
        CORVANE_TRY(b, add_counts(db, kCategoryUses, category_uses));
    }
    std::map<std::int64_t, std::vector<CategoryValue>> values;
    {
        CORVANE_TRY(st, db.prepare(kValues));
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(category, records::row_get_i64(*st, 1));
            CORVANE_TRY(name, records::row_get_string(*st, 2));
            CORVANE_TRY(position, records::row_get_i64(*st, 3));
            CORVANE_TRY(archived, records::row_get_i64(*st, 4));
            CORVANE_TRY(created, records::row_get_i64(*st, 5));
            CORVANE_TRY(updated, records::row_get_i64(*st, 6));
            values[*category].push_back(CategoryValue{*id, *category, std::move(*name), *position, *archived != 0,
                                                      *created, *updated, count_of(value_uses, *id)});
        }
    }
    std::vector<JournalCategory> out;
    CORVANE_TRY(st, db.prepare(kCategories));
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        JournalCategory c;
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(scope, records::row_get_string(*st, 1));
        CORVANE_TRY(name, records::row_get_string(*st, 2));
        CORVANE_TRY(description, records::row_get_string(*st, 3));
        CORVANE_TRY(multi, records::row_get_i64(*st, 4));
        CORVANE_TRY(position, records::row_get_i64(*st, 5));
        CORVANE_TRY(archived, records::row_get_i64(*st, 6));
        CORVANE_TRY(created, records::row_get_i64(*st, 7));
        CORVANE_TRY(updated, records::row_get_i64(*st, 8));
        c.id = *id;
        c.scope = std::move(*scope);
        c.name = std::move(*name);
        c.description = std::move(*description);
        c.multi = *multi != 0;
        c.position = *position;
        c.archived = *archived != 0;
        c.created_ms = *created;
        c.updated_ms = *updated;
        if (auto it = values.find(c.id); it != values.end()) c.values = std::move(it->second);
        c.uses = count_of(category_uses, c.id);
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

void write_journal_category(JsonWriter& w, const JournalCategory& c, bool with_uses) {
    w.begin_object()
        .field("id", c.id)
        .field("scope", c.scope)
        .field("name", c.name)
        .field("description", c.description)
        .field("multi", c.multi)
        .field("position", c.position)
        .field("archived", c.archived)
        .field("created_ms", c.created_ms)
        .field("updated_ms", c.updated_ms)
        .key("values")
        .begin_array();
    for (const auto& v : c.values) {
        w.begin_object()
            .field("id", v.id)
            .field("category_id", v.category_id)
            .field("name", v.name)
            .field("position", v.position)
            .field("archived", v.archived)
            .field("created_ms", v.created_ms)
            .field("updated_ms", v.updated_ms)
            .field("uses", v.uses)
            .end_object();
    }
    w.end_array();
    if (with_uses) w.field("uses", c.uses);
    w.end_object();
}

std::string journal_category_json(const JournalCategory& c) {
    JsonWriter w;
    write_journal_category(w, c);
    return w.take();
}

std::string journal_categories_json(const std::vector<JournalCategory>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& c : list) write_journal_category(w, c);
    w.end_array();
    return w.take();
}

std::vector<JournalCategory> load_journal_categories(sql::Db& db, bool include_archived) {
    auto r = read_catalogue(db, true);
    if (!r) return {};
    if (!include_archived) std::erase_if(*r, [](const JournalCategory& c) { return c.archived; });
    return std::move(*r);
}

std::vector<JournalCategory> load_journal_categories(records::SharedDb& shared, bool include_archived) {
    auto g = shared.lock();
    return load_journal_categories(g.db(), include_archived);
}

std::vector<JournalCategory> load_category_catalogue(records::SharedDb& shared) {
    auto g = shared.lock();
    auto r = read_catalogue(g.db(), false);
    if (!r) return {};
    return std::move(*r);
}

std::optional<JournalCategory> get_journal_category(records::SharedDb& shared, std::int64_t id) {
    for (auto& c : load_journal_categories(shared, true))
        if (c.id == id) return std::move(c);
    return std::nullopt;
}

Result<std::int64_t> value_category_id(records::SharedDb& shared, std::int64_t value_id) {
    auto g = shared.lock();
    CORVANE_TRY(id, g->query_int("SELECT category_id FROM journal_category_values WHERE id = ?1", value_id));
    if (!*id) return fail("value not found");
    return **id;
}

Result<JournalCategory> rename_category_value(records::SharedDb& shared, std::int64_t value_id, std::string_view text,
                                              std::int64_t now_ms) {
    CORVANE_TRY(name, check_journal_name(text, "value"));
    CORVANE_TRY(category_id, value_category_id(shared, value_id));
    {
        auto g = shared.lock();
        auto taken = g->query_int(
            "SELECT EXISTS(SELECT 1 FROM journal_category_values WHERE category_id = ?1 AND name = ?2 COLLATE NOCASE "
            "AND id <> ?3)",
            *category_id, *name, value_id);
        if (!taken) return fail(unique_violation_text(taken.error()));
        if (taken->value_or(0) != 0) return fail(fmt::format("this category already has a value called \"{}\"", *name));
        auto done = g->run("UPDATE journal_category_values SET name = ?2, updated_ms = ?3 WHERE id = ?1", value_id, *name,
                           now_ms);
        if (!done) return fail(unique_violation_text(done.error()));
    }
    auto category = get_journal_category(shared, *category_id);
    if (!category) return fail("category not found");
    return std::move(*category);
}

Result<std::int64_t> add_category_value(sql::Db& db, std::int64_t category_id, std::string_view text,
                                        std::int64_t now_ms) {
    CORVANE_TRY(name, check_journal_name(text, "value"));
    CORVANE_TRY(count, db.query_int("SELECT COUNT(*) FROM journal_category_values WHERE category_id = ?1", category_id));
    if (count->value_or(0) >= kMaxValues)
        return fail(
            "a category has up to 50 values (archived ones count): archive this category and start a new one if you "
            "need more");
    CORVANE_TRY(taken, db.query_int("SELECT EXISTS(SELECT 1 FROM journal_category_values WHERE category_id = ?1 AND "
                                    "name = ?2 COLLATE NOCASE)",
                                    category_id, *name));
    if (taken->value_or(0) != 0) return fail(fmt::format("this category already has a value called \"{}\"", *name));
    CORVANE_TRY(position, next_value_position(db, category_id));
    CORVANE_TRY(inserted, db.run("INSERT INTO journal_category_values (category_id, name, position, archived, "
                                 "created_ms, updated_ms) VALUES (?1, ?2, ?3, 0, ?4, ?4)",
                                 category_id, *name, *position, now_ms));
    const std::int64_t id = db.last_insert_rowid();
    CORVANE_TRY(stamped, db.run("UPDATE journal_categories SET updated_ms = ?2 WHERE id = ?1", category_id, now_ms));
    return id;
}

Result<std::int64_t> next_category_position(sql::Db& db) {
    CORVANE_TRY(n, db.query_int("SELECT COALESCE(MAX(position) + 1, 0) FROM journal_categories"));
    return n->value_or(0);
}

Result<std::int64_t> next_value_position(sql::Db& db, std::int64_t category_id) {
    CORVANE_TRY(n, db.query_int("SELECT COALESCE(MAX(position) + 1, 0) FROM journal_category_values WHERE category_id = ?1",
                                category_id));
    return n->value_or(0);
}

Result<std::int64_t> multi_conflict_count(sql::Db& db, std::int64_t category_id) {
    CORVANE_TRY(n, db.query_int(
                       "SELECT (SELECT COUNT(*) FROM (SELECT tv.trade_id FROM trade_category_values tv JOIN "
                       "journal_category_values v ON v.id = tv.value_id\n"
                       "                                       WHERE v.category_id = ?1 AND tv.state = 'confirmed' "
                       "GROUP BY tv.trade_id HAVING COUNT(*) > 1))\n"
                       "              + (SELECT COUNT(*) FROM (SELECT dv.day_id FROM trading_day_category_values dv "
                       "JOIN journal_category_values v ON v.id = dv.value_id\n"
                       "                                       WHERE v.category_id = ?1 GROUP BY dv.day_id HAVING "
                       "COUNT(*) > 1))",
                       category_id));
    return n->value_or(0);
}

std::string normalize_spaces(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < input.size();) {
        const std::size_t start = i;
        char32_t c = text::next_char(input, i);
        const bool control = c < 32 || (c >= 127 && c <= 159);
        if (control || text::is_unicode_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(input.substr(start, i - start));
    }
    return out;
}

Result<std::string> check_journal_name(std::string_view text, std::string_view kind) {
    std::string name = normalize_spaces(text);
    const std::size_t n = text::char_count(name);
    if (n == 0 || n > kMaxNameChars) return fail(fmt::format("a {} name is 1-40 characters", kind));
    return name;
}

Status check_reorder(const std::vector<std::int64_t>& order, const std::vector<std::int64_t>& existing,
                     std::string_view kind) {
    std::set<std::int64_t> given(order.begin(), order.end());
    std::set<std::int64_t> have(existing.begin(), existing.end());
    if (given.size() != order.size() || given != have)
        return fail(fmt::format("the new order must list every {} once", kind));
    return {};
}

std::string unique_violation_text(const Error& error) {
    const std::string& t = error.message;
    if (t.find("UNIQUE") != std::string::npos) {
        if (t.find("journal_category_values") != std::string::npos) return "this category already has a value with that name";
        return "there is already a category with that name";
    }
    return t;
}

std::string records_phrase(std::uint64_t n) { return fmt::format("{} {}", n, n == 1 ? "record has" : "records have"); }

}  // namespace corvane::journal
