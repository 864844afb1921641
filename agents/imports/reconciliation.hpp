#pragma once
// A statement side by side with the journal of the account it is imported into: totals of both,
// trades found in both with other figures, trades only one side has within the statement's
// period, what the statement could not carry, and the verdict. It only reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/imports/lookups.hpp"
#include "agents/statement/statement.hpp"
#include "core/result/result.hpp"

namespace corvane::imports {

struct MoneyTotals {
    std::int64_t trades = 0;
    double profit = 0, commission = 0, swap = 0, fees = 0, net = 0;
};
struct CashTotals {
    std::int64_t count = 0;
    double deposits = 0, withdrawals = 0, credits = 0, other = 0;
};
struct ReconciliationTrade {
    std::int64_t ext_id = 0;
    std::optional<std::int64_t> trade_id;
    std::string symbol;
    std::int64_t close_ms = 0;
    double net = 0;
};
struct ReconciliationDiffer {
    std::int64_t ext_id = 0;
    std::int64_t trade_id = 0;
    std::string symbol;
    std::vector<FieldChange> diffs;
};

inline constexpr std::size_t kReconciliationListCap = 200;

struct Reconciliation {
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> coverage_from_ms, coverage_to_ms;
    MoneyTotals statement;
    CashTotals cash;
    MoneyTotals journal;
    std::int64_t matched = 0;
    std::vector<ReconciliationDiffer> differ;
    std::vector<ReconciliationTrade> statement_only;
    std::int64_t statement_only_count = 0;
    std::vector<ReconciliationTrade> journal_only;
    std::int64_t journal_only_count = 0;
    std::int64_t earlier_history = 0;
    std::int64_t duplicates_in_file = 0;
    std::vector<std::string> unsupported;
    std::string status;  // no_account, agrees, differences
    std::string tolerance;
    std::vector<statement::ReconciliationCheck> checks;
};

// The statement must be prepared (prepare_statement). account_id is used only when the account
// exists.
Result<Reconciliation> reconcile_statement(sql::Db& db, bool account_exists, std::int64_t account_id,
                                           std::string_view ext_kind, const statement::ParsedStatement& s);

// The compact JSON stored in the batch's summary. Check members are written as label, declared,
// parsed, tolerance, ok, level, note; numbers that are not finite as null.
void write_reconciliation(JsonWriter& w, const Reconciliation& r);
Result<std::string> write_reconciliation_json(const Reconciliation& r);

// A FieldChange as {"field","label","existing","incoming"}.
void write_field_change(JsonWriter& w, const FieldChange& c);

}  // namespace corvane::imports
