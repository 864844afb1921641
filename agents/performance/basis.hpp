#pragma once
// The percentage basis: the balance before each trade, rebuilt backwards from today's balance by
// undoing the trades newest first (and the deposits and withdrawals imported statements list), or
// the reason why percentages are unavailable, with the one note that explains it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/performance/balances.hpp"
#include "agents/performance/trades.hpp"

namespace corvane::performance {

struct PercentBasis {
    enum class Kind { Available, NoBalance, MissingBalances, FallsToZero, DifferentCurrencies, CurrencyNoted };
    Kind kind = Kind::NoBalance;
    // Available:
    std::vector<double> balance_before;  // one per trade, in the trades' order
    double today = 0;
    bool from_statements = false;
    bool combined = false;
    // MissingBalances:
    std::vector<std::string> missing;
    bool missing_legacy = false;
    // FallsToZero:
    std::optional<std::string> zero_label;

    bool available() const { return kind == Kind::Available; }
};

// trades: oldest first by (close_ms, id).
PercentBasis percent_basis(const std::vector<PerformanceTrade>& trades, const ScopeBalances& balances);

// The balance_before of the first trade whose close_ms >= t; today when none. Available basis only.
double balance_at(const PercentBasis& basis, const std::vector<PerformanceTrade>& trades, std::int64_t t);

// The percentage note of a basis, if it has one.
std::optional<std::string> percent_note(const PercentBasis& basis, const ScopeBalances& balances);

}  // namespace corvane::performance
