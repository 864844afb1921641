#pragma once
// The proposals store: the insert with its checks and normalisation, the reads, the trader's
// rejection, expiry, auto mode's note, the execution's claim and outcome writes, and the start-up
// fix-up of rows a stopped run left "executing". Every operation locks the shared records
// connection for its own statements only and never across an engine wait; `now_ms` is the caller's
// clock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/desk/proposal.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
class Stmt;
}  // namespace corvane::sql
namespace corvane::records {
class SharedDb;
}

namespace corvane::desk {

// A trade idea as a proposer hands it in (the lead's answer or a code desk).
struct NewProposal {
    std::string kind{};        // "open", "close" or "modify"
    std::string symbol{};
    std::string side{};        // "BUY"/"SELL" for an open
    std::int64_t ticket = 0;  // close and modify
    double risk_pct = 0;     // never stored: the insert's risk argument is
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    std::string confidence{};
    std::int64_t valid_minutes = 0;
    std::string rationale{};
    double sl_price = 0;  // modify
    double tp_price = 0;  // modify
    double probability = 0;
    std::int64_t hold_hours = 0;
    std::string invalidation{};
};

// The proposing rule: its id and, when known, the version.
struct ProposalRule {
    std::int64_t rule_id = 0;
    std::optional<std::int64_t> rule_version_id;
};

// Validates and normalises the idea and stores it "pending"; gives the new id or the refusal:
// "open proposal without BUY/SELL", "open proposal without a stop loss", "modify proposal without a
// valid stop or target price", "invalid proposal", "proposal without symbol",
// "'{}' is not a symbol name". The stored risk is `risk_pct` when above 0, else 0.5.
Result<std::int64_t> insert_proposal(records::SharedDb& db, std::optional<std::int64_t> message_id,
                                     const NewProposal& idea, std::string_view model,
                                     std::optional<ProposalRule> rule, double risk_pct,
                                     std::string_view prompt_version, std::int64_t now_ms);

// Reads the record from the current row of a "SELECT *" statement, columns by name.
Result<Proposal> read_proposal_row(const sql::Stmt& st);

// The proposal, or none when there is no such row.
Result<std::optional<Proposal>> load_proposal(records::SharedDb& db, std::int64_t id);
// Newest first, of one status or of all.
Result<std::vector<Proposal>> query_proposals(records::SharedDb& db, std::optional<std::string> status,
                                              std::int64_t limit);
// Pending rows whose time ran out become "expired"; gives how many.
Result<std::int64_t> expire_proposals(records::SharedDb& db, std::int64_t now_ms);
Status set_auto_note(records::SharedDb& db, std::int64_t id, std::string_view note);
// The trader's rejection of a pending proposal; "proposal is no longer pending" when it is not.
Status reject_pending_proposal(records::SharedDb& db, std::int64_t id, std::int64_t now_ms);
// The market price recorded when the idea was made; none when absent or unreadable.
std::optional<double> proposal_entry_price(records::SharedDb& db, std::int64_t id);

// How far price moved since the idea, against `max_drift_pct` of its stop; nothing when it is within
// (or the check is off), else the refusal sentence. `live` is the ask for a buy, the bid for a sell.
std::optional<std::string> price_drift_check(std::string_view side, std::optional<double> entry,
                                             std::optional<double> live, std::int64_t sl_points, double point,
                                             double max_drift_pct);

// Execution: pending and unexpired -> executing, decided by `decider` at now. Gives whether this
// caller won the claim.
Result<bool> claim_proposal(records::SharedDb& db, std::int64_t id, std::string_view decider, std::int64_t now_ms);

struct ExecutionOutcome {
    std::string status{};  // "executed" or "failed"
    std::optional<double> lots{};
    std::string result{};
    std::optional<double> slippage_points{};  // kept when none
    std::optional<double> risk_pct{};         // kept when none
    std::optional<std::int64_t> ticket{};     // opens only
    std::optional<std::int64_t> account_id{};  // kept when none
};
// Writes the outcome of a claimed row; a failed write is tried once more before its error is given.
Status record_execution_outcome(records::SharedDb& db, std::int64_t id, const ExecutionOutcome& outcome);
// The fill facts of an open order (errors are the caller's to drop).
Status record_fill_facts(records::SharedDb& db, std::int64_t id, double fill_price,
                         std::optional<double> spread_points, std::optional<double> shortfall_points);

// Start-up: every row a stopped run left "executing" becomes "failed" with a result telling what to
// look for in MetaTrader (an open's order comment, a close's or modify's ticket). Gives how many.
Result<std::int64_t> fail_interrupted_executions(records::SharedDb& db, std::int64_t now_ms);

// One desk chat message; gives its id. A missing provider is stored as "".
Result<std::int64_t> insert_chat_message(records::SharedDb& db, std::string_view role, std::string_view content,
                                         std::string_view kind, std::optional<std::string> provider,
                                         std::int64_t now_ms);

}  // namespace corvane::desk
