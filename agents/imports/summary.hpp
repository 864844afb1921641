#pragma once
// What an applied import did, and the one sentence that tells the trader.
#include <cstdint>
#include <string>

namespace corvane::imports {

struct ImportResult {
    std::string label;           // the account's label
    std::string reconciliation;  // "agrees" or "differences"
    std::string summary;         // the sentence below
    std::int64_t batch_id = 0;
    std::int64_t account_id = 0;
    std::int64_t added = 0, matched = 0, enriched = 0, reactivated = 0, conflicts = 0, legacy_confirmed = 0;
    std::int64_t cash_added = 0, cash_matched = 0, cash_conflicts = 0, skipped = 0, rejected = 0;
    bool account_created = false;
    bool alias_recorded = false;
    bool nothing_new = false;
};

// "Nothing new: all 6 trades and 1 cash flow in this statement were already in the journal for X."
// or "Imported into X: 1 trade added, 4 already there, ...".
std::string import_summary_sentence(const ImportResult& r);

// The commit answer: batch_id, account_id, label, account_created, alias_recorded, the counts,
// reconciliation, nothing_new, summary.
std::string import_result_json(const ImportResult& r);

}  // namespace corvane::imports
