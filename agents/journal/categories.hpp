#pragma once
// The journal's own categories: the catalogue (`journal_categories`, `journal_category_values`),
// its listing with use counts, adding and renaming values, the name and reorder checks, and the
// words for uniqueness failures. Assigning values to trades and days is assignments.hpp.
//
// Names are stored after normalize_spaces and hold 1 to 40 characters; a category holds at most 50
// values, archived ones included; values are never deleted, only archived.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

struct CategoryValue {
    std::int64_t id = 0;
    std::int64_t category_id = 0;
    std::string name;
    std::int64_t position = 0;
    bool archived = false;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    std::uint32_t uses = 0;  // confirmed trade assignments plus trading-day assignments
    bool operator==(const CategoryValue&) const = default;
};

struct JournalCategory {
    std::int64_t id = 0;
    std::string scope;  // "trade" or "day"
    std::string name;
    std::string description;
    bool multi = false;
    std::int64_t position = 0;
    bool archived = false;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    std::vector<CategoryValue> values;  // by position, then id
    std::uint32_t uses = 0;             // distinct trades with a confirmed value plus distinct days
    bool operator==(const JournalCategory&) const = default;
};

// The category object of the commands: keys id, scope, name, description, multi, position,
// archived, created_ms, updated_ms, values, uses (values: id, category_id, name, position, archived,
// created_ms, updated_ms, uses).
// `with_uses` false leaves out the category's own use count (the filter options list it without).
void write_journal_category(JsonWriter& w, const JournalCategory& category, bool with_uses = true);
std::string journal_category_json(const JournalCategory& category);
std::string journal_categories_json(const std::vector<JournalCategory>& categories);

// Every category (archived ones only when asked) with its values and counts, read under one lock.
// A database error gives an empty list.
std::vector<JournalCategory> load_journal_categories(records::SharedDb& shared, bool include_archived);
std::vector<JournalCategory> load_journal_categories(sql::Db& db, bool include_archived);
// The same catalogue, archived categories included, without the use counts (both counts read 0):
// for readers that need only names, scopes and flags (the filter run, its description, presets).
std::vector<JournalCategory> load_category_catalogue(records::SharedDb& shared);
// One category, archived or not.
std::optional<JournalCategory> get_journal_category(records::SharedDb& shared, std::int64_t id);

// The value's category: "value not found" when there is no such value.
Result<std::int64_t> value_category_id(records::SharedDb& shared, std::int64_t value_id);
// Renames a value (another casing of its own name is fine) and answers its category re-read.
Result<JournalCategory> rename_category_value(records::SharedDb& shared, std::int64_t value_id,
                                              std::string_view name, std::int64_t now_ms);

// On a connection the caller holds (normally inside its transaction).
// Adds a value at the end of its category and stamps the category; the new value's id.
Result<std::int64_t> add_category_value(sql::Db& db, std::int64_t category_id, std::string_view name,
                                        std::int64_t now_ms);
Result<std::int64_t> next_category_position(sql::Db& db);
Result<std::int64_t> next_value_position(sql::Db& db, std::int64_t category_id);
// How many trades and trading days hold more than one value of the category.
Result<std::int64_t> multi_conflict_count(sql::Db& db, std::int64_t category_id);

// Control characters (below 32 and 127-159) become spaces; runs of white space become one space;
// no white space at the ends.
std::string normalize_spaces(std::string_view text);
// The normalized name, or "a {kind} name is 1-40 characters".
Result<std::string> check_journal_name(std::string_view text, std::string_view kind);
// The new order lists every existing id exactly once, else "the new order must list every {kind} once".
Status check_reorder(const std::vector<std::int64_t>& order, const std::vector<std::int64_t>& existing,
                     std::string_view kind);
// The words for a database error: uniqueness failures of values and of categories get sentences.
std::string unique_violation_text(const Error& error);
// "1 record has", "2 records have".
std::string records_phrase(std::uint64_t n);

}  // namespace corvane::journal
