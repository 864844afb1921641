#pragma once
// What one closed trade paid on the way in and out: spreads, slippage, the exit and its level,
// costs in points and money, and the keys the execution report groups by. Everything is read in
// advance (the execution index, the strategy links); nothing here queries the database.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/performance/trades.hpp"

namespace corvane::exec_quality {

// The closed trade's entry ticket: its strategy piece's open ticket, else its own.
std::int64_t entry_ticket(const performance::TradeRow& trade, const ExecIndex& index);
// The tickets a trade is known by (entry ticket, own ticket, position), ascending, each once.
std::vector<std::int64_t> trade_tickets(const performance::TradeRow& trade, const ExecIndex& index);

// The fill seen when the trade opened (its own account's first, else the first without one).
const FillRow* trade_fill(const performance::TradeRow& trade, const ExecIndex& index);
// The executed proposal of the trade (its own account's first, else the first without an account
// or of the earlier-history account).
const ProposalFill* trade_proposal(const performance::TradeRow& trade, const ExecIndex& index);

struct PointValue {
    std::optional<double> point;            // price size of one point
    std::optional<double> money_per_point;  // money one point made or lost for this trade, unrounded
};
// From the rule trade's point, the symbol's digits, or the fill's or proposal's slippage; money
// per point from a move of at least two points whose sign the profit shares.
PointValue trade_point_value(const performance::TradeRow& trade, const ExecIndex& index);

// The average spread of the symbol at that UTC hour of the week, from at least 3 samples.
std::optional<double> estimated_spread(const std::map<std::pair<std::string, std::int64_t>, SpreadAverage>& averages,
                                       std::string_view symbol, std::int64_t utc_ms);

}  // namespace corvane::exec_quality
