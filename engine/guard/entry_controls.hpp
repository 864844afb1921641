#pragma once
// What stops new orders for a while without touching open positions, and the commands whose
// outcome nobody knows:
//   - stored news blackouts (added by hand or by the calendar; listed while they have not ended);
//   - the entry pause of the account (until a time, with a reason);
//   - the acknowledgement of a maximum-loss halt (engine/state/day_state.hpp);
//   - unresolved commands: taken by the Expert Advisor without an answer ("unknown"), or expired
//     by a restart before pick-up; listed until the trader marks them reviewed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"
#include "core/risk/blackout.hpp"

namespace corvane::engine {

class Engine;

// Adds a blackout (symbols cleaned; "blackout must end after it starts"); the new row id, or the
// sentence ("database error: ..." for the database).
Result<std::int64_t> engine_add_blackout(Engine& engine, const risk::Blackout& blackout);
// Current and future blackouts at the engine clock's now, by start then id.
Result<std::vector<risk::Blackout>> engine_load_blackouts(Engine& engine);
Result<bool> engine_remove_blackout(Engine& engine, std::int64_t id);
std::string blackouts_json(const std::vector<risk::Blackout>& list);

// Sets (on) or lifts (off) the account's entry pause. No account known yet: pausing is refused
// (code NO_ACCOUNT) since nothing could be paused; lifting succeeds with no effect.
// A new pause (none before, or another end) is announced as a LOSS_STREAK_PAUSE risk event.
// A failed write is the database error; the change then stays in memory, unannounced.
Status set_entry_pause(Engine& engine, bool on, std::int64_t until_ms, const std::string& reason);

// The unresolved filter, shared by the listing and the review.
inline constexpr const char* kUnresolvedFilter =
    "reviewed_at IS NULL AND (state = 'unknown' OR (state = 'expired' AND ack LIKE 'APP_RESTARTED:%'))";

struct UnresolvedCommand {
    std::string id;
    std::string source;
    std::string wire;
    std::string action;  // the wire line's first field
    std::string target;  // its second field (empty when the line has no "|")
    std::string kind;    // "outcome_unknown" or "never_sent_restart"
    std::string state;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> dispatched_at;
    std::optional<std::string> note;
};

// The 50 newest unresolved commands, newest first (ties by id, descending).
Result<std::vector<UnresolvedCommand>> unresolved_commands(Engine& engine);
std::string unresolved_commands_json(const std::vector<UnresolvedCommand>& list);
// Marks one reviewed (at the engine clock's now); false when no unresolved command has the id.
Result<bool> review_unresolved_command(Engine& engine, const std::string& id);

}  // namespace corvane::engine
