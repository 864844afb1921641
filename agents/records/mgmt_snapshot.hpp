#pragma once
// The management snapshot of a strategy entry: a frozen copy of the trade preset that managed the
// trade (written once into `strat_entries.mgmt_snapshot`, never replaced).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// "mt5_position" when the trimmed platform is three characters, "mt" in any case and then "5";
// "mt4_ticket" otherwise.
std::string_view ticket_namespace_for_platform(std::string_view platform);

// The snapshot text: compact, keys sorted (at_ms, name, picked_by, preset_id, rules, rules_hash),
// `rules` the stored rules read as JSON (null when they do not read), `rules_hash` the SHA-256 of
// their canonical text (keys sorted, no spaces).
std::string mgmt_snapshot_text(std::int64_t preset_id, std::string_view name, std::string_view rules_text,
                               std::string_view picked_by, std::int64_t at_ms);

// Writes the snapshot of the preset into the trade's entry (made when missing); nothing without an
// account, a preset, a ticket of 1 or more, the preset's row or the account's row. A failure is
// logged as a warning, never returned.
void record_management_snapshot(sql::Db& db, std::optional<std::int64_t> account_id, std::int64_t ticket,
                                std::int64_t opened_ms, std::optional<std::int64_t> preset_id,
                                std::string_view picked_by, std::int64_t now_ms);

}  // namespace corvane::records
