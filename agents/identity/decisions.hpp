#pragma once
// Carrying out the trader's decision on a trade identity check, and taking it back. Each runs in one
// transaction under one hold of the records lock: the check and its records are loaded and
// re-checked, changed, the decision (or its undo) written and the check read back before the
// commit; any refusal or error rolls everything back.
#include <cstdint>
#include <optional>
#include <string_view>

#include "agents/identity/conflicts.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::identity {

inline constexpr std::string_view kStaleCheck =
    "These records changed since this check was written, so nothing was changed. Choose Keep as it is, or sync "
    "again to check them afresh.";
inline constexpr std::string_view kChangedSinceDecision =
    "These records changed since this decision, so it can't be undone. Sync again to check them afresh.";

// `now_ms` is read once by the caller and stamped on everything written. Afterwards, outside the
// lock, the account's closing pieces are linked again and the cached import preview is emptied.
Result<IdentityConflictView> resolve_identity_conflict(records::SharedDb& shared, std::int64_t id,
                                                       std::string_view action, std::optional<std::int64_t> keep,
                                                       std::int64_t now_ms);
Result<IdentityConflictView> undo_identity_decision(records::SharedDb& shared, std::int64_t id);

// The pieces, on a connection inside the caller's transaction.
Status update_trade_facts(sql::Db& db, std::int64_t trade_id, const Facts& f,
                          std::optional<std::string_view> identity_src = std::nullopt);
Result<std::int64_t> record_repair_observation(sql::Db& db, std::int64_t trade_id, const Facts& f,
                                               std::string_view note, std::int64_t now_ms);
Result<int> supersede_checks_on_trade(sql::Db& db, std::int64_t check_id, std::int64_t trade_id, std::int64_t now_ms);

}  // namespace corvane::identity
