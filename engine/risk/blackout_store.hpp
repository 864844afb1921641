#pragma once
// The engine's `blackouts` table: add, remove and load the news blackouts that have not ended.
// The caller holds the engine database lock for the call.
#include <cstdint>
#include <vector>

#include "core/result/result.hpp"
#include "core/risk/blackout.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::risk {

// Symbols trimmed, upper-cased, "," and "|" removed, empty ones dropped.
std::vector<std::string> clean_blackout_symbols(const std::vector<std::string>& symbols);

// Refuses an end not after the start ("blackout must end after it starts"); stores the cleaned
// symbols joined by "," and returns the new id. created_at is the computer's clock.
Result<std::int64_t> add_blackout(sql::Db& db, const Blackout& b, std::int64_t created_at_ms);
// Whether a row was deleted.
Result<bool> remove_blackout(sql::Db& db, std::int64_t id);
// Every blackout whose end lies after now, ordered by start and then id.
Result<std::vector<Blackout>> load_blackouts(sql::Db& db, std::int64_t now_ms);

}  // namespace corvane::risk
