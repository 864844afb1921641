#pragma once
// Entry intents: every order that opens a position from inside the application is written down
// before it is sent (which account, symbol and side, what was requested, through which channel and
// under which approach), marked submitted just before the engine gets it, and settled as filled,
// refused or unknown from the engine's answer. A fill creates the position's entry (strat_entries)
// in the same transaction. Intents whose outcome stayed unknown are recovered later from the
// terminal's positions and the imported closed trades by the order's comment ("qz-" + command id).
//
// Every operation but the ones taking a SharedDb runs on the caller's locked records connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/active_account.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::strategies {

enum class IntentChannel { Manual, Rule, Ai, System };
std::string_view channel_text(IntentChannel c);

struct NewIntent {
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> proposal_id;
    std::optional<std::int64_t> ref_id;
    std::optional<std::int64_t> plan_id;
    std::string symbol;  // as entered
    std::string side;    // as entered
    std::optional<std::string> command_id;
    Json requested = Json::object();
    bool none_planned = false;
    IntentChannel channel = IntentChannel::Manual;
};

struct StratIntent {
    std::string id;
    std::int64_t created_ms = 0;
    std::optional<std::int64_t> account_id;
    std::string channel;
    std::optional<std::int64_t> proposal_id;
    std::optional<std::string> command_id;
    std::string symbol;
    std::string side;
    Json requested;  // null when the stored text does not parse
    std::optional<std::int64_t> ref_id;
    std::optional<std::int64_t> plan_id;
    bool none_planned = false;
    std::string state;
    std::optional<std::int64_t> ticket;
    std::int64_t state_ms = 0;
    std::string detail;
};

// What the engine's answer means for the intent.
struct IntentOutcome {
    enum class Kind { Filled, Refused, Unknown };
    Kind kind = Kind::Unknown;
    std::int64_t ticket = 0;  // Filled
    std::string detail;       // Refused and Unknown
};
// "filled #77", "refused: ...", "unknown: ..." (for log lines).
std::string intent_outcome_text(const IntentOutcome& outcome);

enum class CaptureState { Captured, Recovered, NonePlanned, NotRecorded };
std::string_view capture_text(CaptureState c);

// A random UUID version 4, lower-case with hyphens.
std::string new_intent_id();

Result<std::string> insert_intent(sql::Db& db, const NewIntent& intent, std::int64_t now_ms);
Status mark_intent_submitted(sql::Db& db, std::string_view id, std::int64_t now_ms);
// One transaction: the state change and, for a fill, the position's entry.
Status settle_intent(sql::Db& db, std::string_view id, const IntentOutcome& outcome, std::int64_t now_ms);
Result<std::optional<std::int64_t>> entry_from_intent(sql::Db& db, const StratIntent& intent, std::int64_t ticket,
                                                      CaptureState capture, const std::optional<Json>& evidence,
                                                      std::int64_t now_ms);
Result<std::int64_t> backfill_entries_for_filled_intents(sql::Db& db, std::int64_t now_ms);
Result<std::optional<StratIntent>> intent_by_id(sql::Db& db, std::string_view id);
Result<std::vector<StratIntent>> intents_in_state(sql::Db& db, std::string_view state);
Result<std::optional<std::string>> account_platform(sql::Db& db, std::int64_t account_id);

// At start-up: intents still prepared or submitted become unknown; the count (0 after a failure,
// which is logged).
std::int64_t mark_intents_unknown_at_start(records::SharedDb& db, std::int64_t now_ms);
// The unknown intents (an empty list when they cannot be read).
std::vector<StratIntent> unknown_intents(records::SharedDb& db);


// ---- recovery of unknown intents ----

// What an unknown intent may have become: an open position or an imported closed trade.
struct Candidate {
    std::string symbol;
    std::string side;
    std::string comment;  // trimmed
    std::string source;   // "position" or "closed_trade"
    std::int64_t ticket = 0;
};

// One usable row of the terminal's position list: TICKET (trimmed, signed, above 0), TYPE (BUY or
// SELL), SYMBOL (trimmed, as written) and COMMENT (trimmed, '' when absent).
struct PositionFields {
    std::optional<std::string> ticket, type, symbol, comment;
};
std::vector<Candidate> position_candidates(const std::vector<PositionFields>& rows);

// Settles the unknown intents of the account whose comment matches exactly one position or closed
// trade without an entry; answers the ids recovered. Holds the records lock for the whole pass.
Result<std::vector<std::string>> reconcile_unknown_intents(records::SharedDb& db, std::int64_t account_id,
                                                           const std::vector<Candidate>& positions,
                                                           std::int64_t now_ms);

// ---- the trader's resolution of unknown intents ----

// The intent to resolve: "that order isn't recorded" / "that order's outcome is already settled".
Result<StratIntent> unknown_intent_for_resolution(sql::Db& db, std::string_view id);

struct UnknownCandidate {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    std::string source;
    bool comment_matches = false;
};
// The live positions of the intent's symbol and side (when they are of its account), then its
// account's closed trades, without tickets that already have an entry.
Result<std::vector<UnknownCandidate>> unknown_intent_candidates(sql::Db& db, const StratIntent& intent,
                                                                const std::vector<Candidate>& positions);
std::string unknown_candidates_json(const std::vector<UnknownCandidate>& candidates);

// [{"intent":{...16 columns...},"approach":label|null}, ...] of the unknown intents.
Result<std::string> unknown_orders_json(sql::Db& db);

// Without a ticket: abandoned ("you said it didn't fill"). With one: filled by that candidate, with
// the trader's evidence, else "pick one of the positions listed: same account, symbol and side".
// `live` holds the positions of the terminal's verified account (account id, candidates), if any.
Status resolve_unknown_intent(records::SharedDb& db, std::string_view id, std::optional<std::int64_t> ticket,
                              const std::optional<std::pair<std::int64_t, std::vector<Candidate>>>& live,
                              std::int64_t now_ms);

// The active-account reader lives with the accounts; the name stays reachable from here.
using accounts::active_account_id_if_login;

}  // namespace corvane::strategies
