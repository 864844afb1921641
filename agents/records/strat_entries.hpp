#pragma once
// Strategy entries (one opened position each, with what was captured for it), their closing pieces
// (the closed trades that belong to an entry), AI plans of executed ideas, and the two references
// the records backfill builds: a recorded rule version and the trend desk.
//
// Every operation runs on a connection the caller holds and opens no transaction of its own except
// where noted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/strat_refs.hpp"
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// One `strat_entries` row.
struct StratEntry {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string ns;  // "mt4_ticket" or "mt5_position"
    std::int64_t open_ticket = 0;
    std::int64_t opened_ms = 0;
    std::optional<std::string> intent_id;
    std::optional<std::int64_t> proposal_id;
    std::string channel;
    std::optional<std::int64_t> captured_ref_id;
    std::optional<std::int64_t> captured_plan_id;
    std::string captured_state;
    std::optional<Json> evidence;       // absent when NULL or not JSON
    std::optional<Json> mgmt_snapshot;  // likewise
    std::int64_t created_ms = 0;
};

Result<std::optional<StratEntry>> strat_entry_by_ticket(sql::Db& db, std::int64_t account_id, std::string_view ns,
                                                        std::int64_t open_ticket);
Result<std::optional<StratEntry>> strat_entry_by_id(sql::Db& db, std::int64_t id);

// The selections callers may make; the condition texts are fixed in code and values are bound.
enum class EntrySelection {
    All,        // every entry; takes no value
    OfAccount,  // the entries of one account; takes the account id
};
// In ascending id. A value given to All, or none given to OfAccount, fails before anything is read
// ("Wrong number of parameters passed to query. Got 1, needed 0").
Result<std::vector<StratEntry>> strat_entries_where(sql::Db& db, EntrySelection selection,
                                                    std::optional<std::int64_t> value = std::nullopt);
// An account's entries whose open ticket is one of tickets (bound as one JSON array), by id.
Result<std::vector<StratEntry>> strat_entries_with_open_tickets(sql::Db& db, std::int64_t account_id,
                                                                const std::vector<std::int64_t>& tickets);

enum class PieceLink { OwnTicket, PositionId, Mt4Chain };
std::string_view piece_link_text(PieceLink link);  // "own_ticket", "position_id", "mt4_chain"

struct ClosingPiece {
    std::int64_t trade_id = 0;
    std::int64_t ext_id = 0;
    PieceLink link = PieceLink::OwnTicket;
};

// The namespace the account's closed trades are keyed under: "legacy" for account 1, "mt5_close"
// for an MT5 account, "mt4_ticket" otherwise; none without a `trading_accounts` row.
Result<std::optional<std::string>> closed_trade_ext_kind(sql::Db& db, std::int64_t account_id);
// The active closed trades of an entry: its own ticket, then the MT5 position's deals or the MT4
// chain of partial-close remainders (at most 50 links).
Result<std::vector<ClosingPiece>> entry_closing_pieces(sql::Db& db, std::int64_t account_id, std::string_view ns,
                                                       std::int64_t open_ticket);
Result<std::vector<ClosingPiece>> position_pieces(sql::Db& db, std::int64_t account_id, std::int64_t ticket);
// Links the pieces of all entries (own-ticket claims first, then lower entry ids; trades under an
// open identity conflict left out); answers the number of links written. All links are written
// together or none.
Result<std::uint64_t> link_entry_pieces(sql::Db& db, const std::vector<StratEntry>& entries, std::int64_t linked_ms);

// "BUY" or "SELL" for a side text (trimmed, ASCII case ignored); none otherwise.
std::optional<std::string> side_from_text(std::string_view text);
Result<std::optional<std::int64_t>> ai_plan_id_for_proposal(sql::Db& db, std::int64_t proposal_id);
// The AI plan of an executed idea, made now when there is none; none when the idea cannot have one.
Result<std::optional<std::int64_t>> ai_plan_for_proposal(sql::Db& db, std::int64_t proposal_id,
                                                         std::int64_t created_ms);

Result<std::optional<NewStratRef>> rule_version_backfill_ref(sql::Db& db, std::int64_t rule_id,
                                                             std::int64_t version_id);
NewStratRef trend_desk_backfill_ref();

// "ticket #" followed directly by digits: their number (none when it does not fit 64 bits).
std::optional<std::int64_t> parse_ticket_ref(std::string_view text);

// The counters of the strategy-entry backfill, and their debug form
// "Counts { proposals: 42, rule_entries: 7, … }".
struct Counts {
    std::uint64_t proposals = 0, rule_entries = 0, ai_entries = 0, trend_entries = 0, ticket_from_result_text = 0,
                  already_linked = 0, rule_without_version = 0, unknown_version = 0, other_code = 0, no_account = 0,
                  no_ticket = 0, playbook_reviews_untouched = 0, pieces_linked = 0;
};
std::string counts_debug_text(const Counts& c);

// Step 66 of the upgrade: an entry for every executed idea that can be placed, then the pieces of
// every entry. Logs "closure backfill: {Counts}". Runs inside the step's transaction.
Result<Counts> backfill_strategy_entries(sql::Db& db, std::int64_t now_ms);

}  // namespace corvane::records
