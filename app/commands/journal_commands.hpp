#pragma once
// The journal commands served here: `journal_category_value_rename` (renames one value, answers its
// category), `journal_trade_categories_set` (sets a closed trade's category values in one
// transaction, answers its selections) and the filter preset commands `filter_presets`,
// `filter_preset_save`, `filter_preset_rename` and `filter_preset_delete`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct JournalContext {
    std::shared_ptr<records::SharedDb> history_db;
    // The `trading_account` text of the settings, copied under the settings lock.
    std::function<std::string()> trading_account;
    std::function<std::int64_t()> now_ms;
};

// The `categories` argument: an object from a category id written in decimal to an array of value
// ids. The error is the reader's bare sentence.
Result<std::map<std::int64_t, std::vector<std::int64_t>>> read_category_picks(const Json& value);

void register_journal_commands(dispatch::Dispatcher& dispatcher, JournalContext context);

}  // namespace corvane::commands
