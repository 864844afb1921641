#pragma once
// What the journal holds about one closed trade (entry text and scores, tags, the proposal that
// opened it, its category values), the executed proposal behind a trade, and the money currency
// of a list of trades. None of these reports an error: a failed read leaves its part empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/accounts/scope.hpp"
#include "agents/journal/assignments.hpp"
#include "agents/performance/trades.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

struct EntryTag {
    std::int64_t tag_id = 0;
    std::string kind, name, state, origin, note;
    bool operator==(const EntryTag&) const = default;
};

struct ProposalDecision {
    std::int64_t id = 0;
    std::string decided_by, model, rationale, invalidation, rule_note;
    std::optional<double> probability, probability_adjusted;
    std::optional<std::int64_t> hold_hours, quality;
    bool operator==(const ProposalDecision&) const = default;
};

struct JournalEntry {
    std::int64_t trade_id = 0;
    std::string reason, notes;
    std::optional<std::int64_t> plan_score;
    std::optional<std::string> mood;
    std::optional<std::int64_t> reviewed_ms, updated_ms;
    std::optional<double> mfe_r, mae_r;
    std::vector<EntryTag> tags;  // by kind, then tag id
    std::optional<ProposalDecision> proposal;
    std::vector<CategorySelection> categories;
};

JournalEntry get_journal_entry(records::SharedDb& shared, std::int64_t trade_id);
// The newest executed opening proposal whose result starts "ticket #{ticket} ", preferring one of
// the trade's own account over one without an account or of the legacy account.
std::optional<ProposalDecision> proposal_for_trade(records::SharedDb& shared, std::optional<std::int64_t> account_id,
                                                   std::int64_t ticket);
accounts::ScopeCurrency trade_rows_currency(records::SharedDb& shared, const std::vector<performance::TradeRow>& trades);

// {"trade_id","reason","notes","plan_score","mood","reviewed_ms","updated_ms","mfe_r","mae_r",
//  "tags":[{"tag_id","kind","name","state","origin","note"}],"proposal":{...}|null,"categories":[...]}
std::string journal_entry_json(const JournalEntry& entry);

}  // namespace corvane::journal
