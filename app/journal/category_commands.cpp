#include "app/journal/category_commands.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::journal_app {
namespace {

constexpr std::size_t kMaxCategories = 50;
constexpr std::size_t kMaxDescription = 200;

// Names a trader could confuse with the journal's own fields.
constexpr std::array<std::string_view, 18> kBuiltInFields = {
    "mood",     "side",      "setup",      "setups",     "symbol",       "origin",
    "mistake",  "session",   "outcome",    "mistakes",   "playbook",     "direction",
    "trade mood", "plan score", "compliance", "trade origin", "trading session", "playbook version"};

std::string scope_noun(std::string_view scope) { return scope == "day" ? "day category" : "trade category"; }

Result<journal::JournalCategory> read_back(records::SharedDb& shared, std::int64_t id) {
    auto category = journal::get_journal_category(shared, id);
    if (!category) return fail("category not found");
    return std::move(*category);
}

}  // namespace

Result<SaveCategory> read_save_category(const Json& value) {
    SaveCategory out;
    auto read_member = [&out](std::string_view key, const Json& v) -> Status {
        if (key == "id") {
            if (v.is_null()) return {};
            CORVANE_TRY(id, json_as_i64(v));
            out.id = *id;
        } else if (key == "scope" || key == "name" || key == "description") {
            CORVANE_TRY(s, json_as_string(v));
            (key == "scope" ? out.scope : key == "name" ? out.name : out.description) = std::move(*s);
        } else if (key == "multi") {
            CORVANE_TRY(b, json_as_bool(v));
            out.multi = *b;
        } else if (key == "values") {
            CORVANE_TRY(list, dispatch::read_string_list(v));
            out.values = std::move(*list);
        }
        return {};
    };
    static constexpr std::array<std::string_view, 6> kKeys = {"id", "scope", "name", "description", "multi", "values"};
    if (value.is_object()) {
        for (const auto& [k, v] : value.items())
            if (auto s = read_member(k, v); !s) return std::unexpected(s.error());
    } else if (value.is_array()) {
        if (value.size() > kKeys.size())
            return fail(fmt::format("invalid length {}, expected struct SaveCategory with 6 elements", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto s = read_member(kKeys[i], value[i]); !s) return std::unexpected(s.error());
    } else {
        return fail(json_invalid_type(value, "struct SaveCategory"));
    }
    return out;
}

Result<journal::JournalCategory> save_journal_category(records::SharedDb& shared, const SaveCategory& save,
                                                       std::int64_t now_ms) {
    CORVANE_TRY(name, journal::check_journal_name(save.name, "category"));
    const std::string lower = text::to_lower_unicode(*name);
    for (auto field : kBuiltInFields)
        if (lower == field)
            return fail(fmt::format("\"{0}\" is a built-in journal field: choose a name that can't be confused with it "
                                    "(for example \"My {0}\")",
                                    *name));
    if (text::char_count(save.description) > kMaxDescription)
        return fail(fmt::format("the description is up to {} characters", kMaxDescription));
    std::vector<std::string> values;
    for (const auto& v : save.values) {
        CORVANE_TRY(checked, journal::check_journal_name(v, "value"));
        values.push_back(std::move(*checked));
    }

    std::int64_t id = 0;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto saved = sql::in_transaction(db, [&]() -> Result<std::int64_t> {
            std::string scope = save.scope;
            if (save.id) {
                CORVANE_TRY(lent, db.lease("SELECT scope, multi FROM journal_categories WHERE id = ?1"));
                auto& st = lent->stmt();
                st.bind_all(*save.id);
                CORVANE_TRY(more, st.step());
                if (!*more) return fail("category not found");
                const std::string stored = st.text(0);
                const bool was_multi = st.int64(1) != 0;
                if (save.scope != stored)
                    return fail(fmt::format("a category's scope can't change once it is created (this one is a {}): "
                                            "create a new category instead",
                                            scope_noun(stored)));
                if (was_multi && !save.multi) {
                    CORVANE_TRY(n, journal::multi_conflict_count(db, *save.id));
                    if (*n > 0)
                        return fail(fmt::format("{} more than one value in this category: remove the extra values "
                                                "first, then make it single-choice (nothing is discarded for you)",
                                                journal::records_phrase(static_cast<std::uint64_t>(*n))));
                }
            } else {
                if (scope != "trade" && scope != "day") return fail("a category is for trades or for trading days");
                CORVANE_TRY(count, db.query_int("SELECT COUNT(*) FROM journal_categories"));
                if (count->value_or(0) >= static_cast<std::int64_t>(kMaxCategories))
                    return fail(fmt::format("up to {} categories (archived ones count)", kMaxCategories));
            }
            CORVANE_TRY(taken, db.query_int("SELECT EXISTS(SELECT 1 FROM journal_categories WHERE scope = ?1 AND "
                                            "name = ?2 COLLATE NOCASE AND id <> ?3)",
                                            scope, *name, save.id.value_or(0)));
            if (taken->value_or(0) != 0)
                return fail(fmt::format("there is already a {} called \"{}\"", scope_noun(scope), *name));
            std::int64_t category_id = 0;
            if (save.id) {
                auto done = db.run("UPDATE journal_categories SET name = ?2, description = ?3, multi = ?4, "
                                   "updated_ms = ?5 WHERE id = ?1",
                                   *save.id, *name, save.description, std::int64_t{save.multi ? 1 : 0}, now_ms);
                if (!done) return fail(journal::unique_violation_text(done.error()));
                category_id = *save.id;
            } else {
                CORVANE_TRY(position, journal::next_category_position(db));
                auto done = db.run("INSERT INTO journal_categories (scope, name, description, multi, position, "
                                   "archived, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)",
                                   scope, *name, save.description, std::int64_t{save.multi ? 1 : 0}, *position, now_ms);
                if (!done) return fail(journal::unique_violation_text(done.error()));
                category_id = db.last_insert_rowid();
            }
            for (const auto& v : values) {
                CORVANE_TRY(added, journal::add_category_value(db, category_id, v, now_ms));
                (void)added;
            }
            return category_id;
        });
        if (!saved) return std::unexpected(saved.error());
        id = *saved;
    }
    return read_back(shared, id);
}

Result<std::vector<journal::JournalCategory>> reorder_journal_categories(records::SharedDb& shared,
                                                                        const std::vector<std::int64_t>& ids,
                                                                        std::int64_t now_ms) {
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto done = sql::in_transaction(db, [&]() -> Status {
            std::vector<std::int64_t> existing;
            {
                CORVANE_TRY(lent, db.lease("SELECT id FROM journal_categories"));
                auto& st = lent->stmt();
                for (;;) {
                    CORVANE_TRY(more, st.step());
                    if (!*more) break;
                    existing.push_back(st.int64(0));
                }
            }
            CORVANE_TRY(ok, journal::check_reorder(ids, existing, "category"));
            (void)ok;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                CORVANE_TRY(set, db.run("UPDATE journal_categories SET position = ?2, updated_ms = ?3 WHERE id = ?1",
                                        ids[i], static_cast<std::int64_t>(i), now_ms));
            }
            return {};
        });
        if (!done) return std::unexpected(done.error());
    }
    return journal::load_journal_categories(shared, true);
}

void register_category_commands(dispatch::Dispatcher& d, CategoryCommandsContext ctx) {
    if (!ctx.history_db) return;
    auto db = ctx.history_db;
    auto now = ctx.now_ms;
    d.register_handler("journal_categories", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(archived, a.opt_flag("archived"));
        return shell::json_text_answer(journal::journal_categories_json(journal::load_journal_categories(*db, archived->value_or(false))));
    });
    d.register_handler("journal_category_save", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(value, a.value("category"));
        auto save = read_save_category(**value);
        if (!save) return std::unexpected(a.invalid("category", save.error().message));
        CORVANE_TRY(category, save_journal_category(*db, *save, now()));
        return shell::json_text_answer(journal::journal_category_json(*category));
    });
    d.register_handler("journal_categories_reorder", [db, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(value, a.value("ids"));
        std::vector<std::int64_t> ids;
        if (!(*value)->is_array()) return std::unexpected(a.invalid("ids", json_invalid_type(**value, "a sequence")));
        for (const auto& v : **value) {
            auto id = json_as_i64(v);
            if (!id) return std::unexpected(a.invalid("ids", id.error().message));
            ids.push_back(*id);
        }
        CORVANE_TRY(list, reorder_journal_categories(*db, ids, now()));
        return shell::json_text_answer(journal::journal_categories_json(*list));
    });
}

}  // namespace corvane::journal_app
