#pragma once
// The app_kv table's small key-value reads and writes: the text under a key, and an integer
// under a key (the trade id high-water mark among them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

class SharedDb;

// The text stored under key; none when there is no row (or the row holds NULL).
Result<std::optional<std::string>> app_kv_get(sql::Db& db, std::string_view key);
// Inserts or replaces the row of key.
Status app_kv_put(sql::Db& db, std::string_view key, std::string_view value);

// The value under key read as an integer (CAST(v AS INTEGER)); none when the key is absent.
Result<std::optional<std::int64_t>> app_kv_int(sql::Db& db, std::string_view key);
Status app_kv_put_int(sql::Db& db, std::string_view key, std::int64_t value);

// The phone inbox's events generation ("inbox.events_gen"): raised by one whenever the set of
// events the phone can show changes. Absent, or not a decimal integer within 64 bits, reads as 0.
Result<std::int64_t> read_inbox_events_gen(sql::Db& db);
// Reads, adds one and stores the new value (1 after the largest value); the caller holds the lock
// across both, inside the transaction of the change it announces.
Result<std::int64_t> bump_inbox_events_gen(sql::Db& db);
// Under its own hold of the lock; any failure gives 0.
std::int64_t inbox_events_gen(SharedDb& shared);

}  // namespace corvane::records
