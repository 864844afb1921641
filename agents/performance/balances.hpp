#pragma once
// The balances behind every percentage of a report: today's balance of each covered account (the
// last MetaTrader snapshot, or the newest imported statement rolled forward), its cash flows other
// than credit, its broker clock offset and currency, and whether the accounts share one currency.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/accounts/accounts.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::performance {

struct CashFlow {
    std::int64_t time_ms = 0;  // broker clock
    double amount = 0;
    bool operator==(const CashFlow&) const = default;
};

struct AccountBalance {
    std::optional<double> balance;
    std::optional<std::int64_t> offset_s;
    std::string label;
    std::string currency;
    std::vector<CashFlow> cash_flows;  // oldest first
    bool legacy = false;
    bool from_statement = false;
    bool operator==(const AccountBalance&) const = default;
};

struct ScopeBalances {
    std::optional<double> balance;       // a scope of exactly one existing account: its balance
    std::optional<std::int64_t> offset_s;  // likewise its offset
    // One entry per covered account. Absent for a caller that passes a single account's figures only.
    std::optional<std::map<std::int64_t, AccountBalance>> accounts;
    std::string currency;  // the one currency of all entries, or ""
    std::optional<std::string> note;  // a caller's currency note, shown first among the notes
    std::int64_t now_ms = 0;  // now, broker clock
};

// Each read takes the lock for its own statement; nothing here fails (unknown items stay absent).
ScopeBalances scope_balances(records::SharedDb& shared, const accounts::AccountScope& scope, std::int64_t now_ms);

}  // namespace corvane::performance
