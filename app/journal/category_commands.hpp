#pragma once
// The journal category forms: the category list, saving a category with new values, and the order
// of the categories.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "agents/journal/categories.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal_app {

// The `category` argument of journal_category_save; every key optional.
struct SaveCategory {
    std::optional<std::int64_t> id;
    std::string scope;
    std::string name;
    std::string description;
    bool multi = false;
    std::vector<std::string> values;
};

// Reads the argument's JSON value: an object (unknown keys ignored) or an array in key order.
// Refusals are the JSON reader's sentences.
Result<SaveCategory> read_save_category(const Json& value);

// Creates or changes a category and adds its new values, all in one transaction; answers the
// category read back.
Result<journal::JournalCategory> save_journal_category(records::SharedDb& shared, const SaveCategory& save,
                                                       std::int64_t now_ms);

// Sets every category's position to its place in `ids` (which must list each category once).
Result<std::vector<journal::JournalCategory>> reorder_journal_categories(records::SharedDb& shared,
                                                                        const std::vector<std::int64_t>& ids,
                                                                        std::int64_t now_ms);

struct CategoryCommandsContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<std::int64_t()> now_ms;
};

// journal_categories, journal_category_save, journal_categories_reorder.
void register_category_commands(dispatch::Dispatcher& d, CategoryCommandsContext ctx);

}  // namespace corvane::journal_app
