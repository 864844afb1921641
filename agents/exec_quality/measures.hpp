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
#include "agents/records/attribution.hpp"
#include "agents/trade_filter/query.hpp"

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

// A close order the application sent for a ticket: sent time (UTC) and whether it closed part.
struct CloseOrder {
    std::int64_t sent_ms = 0;
    bool partial = false;
};
using CloseOrders = std::map<std::int64_t, std::vector<CloseOrder>>;

struct TradeExecution {
    std::optional<double> point;
    std::optional<double> money_per_point;  // 6 decimals
    std::optional<double> entry_spread;     // points, 0.1
    std::optional<double> exit_spread;
    std::optional<double> entry_slip;
    std::optional<double> stop_slip;
    std::optional<double> exit_level;  // price
    std::optional<double> exit_slip;
    std::optional<double> exit_slip_money;  // money, 0.01
    std::optional<double> idea_shortfall;   // points, 0.1
    std::optional<double> spread_cost;      // money, 0.01
    std::optional<double> slippage_cost;
    std::string account_label;
    std::string symbol;
    std::string side;
    std::string strategy_key;
    std::string strategy_label;
    std::string source;
    std::string order_type;         // "app_market" or "outside"
    std::string spread_source;      // "measured", "estimated" or ""
    std::string exit_spread_source; // "estimated" or ""
    std::string exit_kind;          // "close", "partial", "stop", "target" or "other"
    std::string exit_level_source;  // "price_read", "stop_level", "target_level" or ""
    std::optional<std::string> session;
    std::int64_t trade_id = 0;
    std::int64_t account_id = 0;
    std::int64_t ticket = 0;
    double lots = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    double net = 0;  // 0.01
    double commission = 0;
    double swap = 0;
    double costs = 0;  // 0.01
    double gross = 0;  // 0.01
    bool money_missing = false;
    bool operator==(const TradeExecution&) const = default;
};

// The broker offset (seconds) of one account under a clock: the account's own when the clock
// carries per-account offsets, else the clock's current one.
std::optional<std::int64_t> account_offset(const trade_filter::TradeFilterContext& clock, std::optional<std::int64_t> account_id);

// One closed trade measured. `source` is its order-source key ("manual" when none is known).
TradeExecution measure_trade_execution(const performance::TradeRow& trade, std::string_view source,
                                       const ExecIndex& index, const records::TradeStrategyLinks& links,
                                       const trade_filter::TradeFilterContext& clock,
                                       const performance::ProposalModels& models, const CloseOrders& close_orders);

}  // namespace corvane::exec_quality
