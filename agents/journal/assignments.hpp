#pragma once
// Category values given to trades (`trade_category_values`) and trading days
// (`trading_day_category_values`): the check of one category's picks, the transactional save of a
// trade's picks, the selections read back per trade or day, the confirmed values of many trades and
// the fingerprint a completed trading-day review keeps.
//
// Only 'confirmed' trade rows count for readers; the setter treats a row of any state as held.
// An archived value (or any value of an archived category) stays where it is assigned and survives
// later saves of that record, but cannot be newly assigned.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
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

struct SelectedValue {
    std::int64_t id = 0;
    std::string name;
    bool archived = false;
    bool operator==(const SelectedValue&) const = default;
};

// One category with the values chosen for one trade or day.
struct CategorySelection {
    std::int64_t category_id = 0;
    std::string name;
    std::string scope;
    bool archived = false;
    bool multi = false;
    std::vector<SelectedValue> values;
    bool operator==(const CategorySelection&) const = default;
};

// Category id -> picked value ids; walked in ascending category id.
using CategoryPicks = std::map<std::int64_t, std::vector<std::int64_t>>;

// [{"category_id","name","scope","archived","multi","values":[{"id","name","archived"}]}]
std::string category_selections_json(const std::vector<CategorySelection>& selections);

// The selection query of a trade's confirmed values and of a day's values (?1 = the id), in the
// categories' display order.
extern const std::string_view kTradeSelectionQuery;
extern const std::string_view kDaySelectionQuery;

// On a connection the caller holds, inside its transaction.
// The picks without repeats (first occurrence kept), or the sentence of the first failed check.
// `held`: the value ids of this category the trade or day holds now.
Result<std::vector<std::int64_t>> check_category_picks(sql::Db& db, std::string_view scope, std::int64_t category_id,
                                                       const std::vector<std::int64_t>& picks,
                                                       const std::set<std::int64_t>& held);
// Makes each listed category hold exactly its picks for the trade; other categories are left alone.
Status set_trade_categories(sql::Db& db, std::int64_t trade_id, std::string_view account, const CategoryPicks& picks,
                            std::int64_t now_ms);
Result<std::vector<CategorySelection>> read_category_selections(sql::Db& db, std::string_view query, std::int64_t id);

// Taking the records lock themselves.
// One transaction; after it, the trade's selections read again.
Result<std::vector<CategorySelection>> save_trade_categories(records::SharedDb& shared, std::int64_t trade_id,
                                                             std::string_view account, const CategoryPicks& picks,
                                                             std::int64_t now_ms);
// A database error gives an empty list.
std::vector<CategorySelection> trade_category_selections(records::SharedDb& shared, std::int64_t trade_id);

// Trade id -> its confirmed value ids (trades without values absent). Read in chunks of 500 ids, one
// lock per chunk. `failed` (when given) is set when any chunk failed; that chunk's rows are missing.
std::map<std::int64_t, std::set<std::int64_t>> confirmed_values_for_trades(records::SharedDb& shared,
                                                                           const std::vector<std::int64_t>& trade_ids,
                                                                           bool* failed = nullptr);

// The SHA-256 (64 lower-case hex digits) of the day's values and the listed trades' confirmed values.
// Fails when any read fails: a partial read must never be stored or compared as the real picture.
Result<std::string> categories_fingerprint(records::SharedDb& shared, std::optional<std::int64_t> day_id,
                                           const std::vector<std::int64_t>& trade_ids);
// The text the fingerprint digests ("day:[4, 9]\n101:[3]\n102:[]").
Result<std::string> categories_fingerprint_text(records::SharedDb& shared, std::optional<std::int64_t> day_id,
                                                const std::vector<std::int64_t>& trade_ids);

// The decimal id list of one chunk, for the IN lists written into statements ("1,-2,3").
std::string id_list_text(const std::int64_t* ids, std::size_t n);
inline constexpr std::size_t kIdChunk = 500;

}  // namespace corvane::journal
