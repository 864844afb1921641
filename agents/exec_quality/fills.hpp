#pragma once
// The companion's records of the trader's own orders: the pre-trade check run before an order goes
// out, the fill seen when a position opens (against the price that was expected) and the mood
// check-ins kept beside them, with the one-line read-outs the companion and the AI context use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/performance/trades.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

using trading_day::PretradeCheck;

// Stores the check (items as compact JSON, broken = the number of "no"/"fail" items); the new id.
Result<std::int64_t> record_pretrade_check(records::SharedDb& shared, std::int64_t at_ms, std::int64_t ticket,
                                           std::optional<std::int64_t> account_id, std::string_view symbol,
                                           std::string_view side, const std::vector<records::CheckItem>& items);
// The checks at or after since_ms, newest first; a database error gives an empty list.
std::vector<PretradeCheck> recent_pretrade_checks(records::SharedDb& shared, std::int64_t since_ms);

// The compact JSON of check items ("[]" when empty).
std::string check_items_json(const std::vector<records::CheckItem>& items);

struct BrokenRule {
    std::string rule;
    std::uint32_t count = 0;
    double net = 0;
    bool operator==(const BrokenRule&) const = default;
};

struct RuleKeeping {
    std::vector<BrokenRule> broken_rules;  // most broken first, the costliest first among equals
    double kept_net = 0;
    double broken_net = 0;
    std::uint32_t kept_trades = 0;
    std::uint32_t kept_wins = 0;
    std::uint32_t broken_trades = 0;
    std::uint32_t broken_wins = 0;
    bool operator==(const RuleKeeping&) const = default;
};

// Results of the trades that had a pre-trade check, split by whether the check broke a rule.
RuleKeeping rule_keeping_stats(const std::vector<performance::TradeRow>& trades,
                               const std::vector<PretradeCheck>& checks);
// "With every rule kept: 1 trade, +10.00. With a rule broken: ..." or none without checked trades.
std::optional<std::string> rule_keeping_text(const RuleKeeping& stats);

struct TradeFill {
    std::optional<std::int64_t> account_id;
    std::optional<double> spread_points;
    std::string symbol;
    std::string side;
    std::int64_t ticket = 0;
    std::int64_t at_ms = 0;
    double expected = 0;
    double price = 0;
    double slip_points = 0;
    bool operator==(const TradeFill&) const = default;
};

// (price - expected) in points, positive against the trader; 0 for a point of 0 or below.
double fill_slip_points(std::string_view side, double expected, double price, double point);

// Stores the fill, replacing an earlier one of the ticket. A price, slippage or spread that is not
// a finite number is refused with a sentence and nothing is stored.
Status record_trade_fill(records::SharedDb& shared, const TradeFill& fill);
// The fills at or after since_ms, newest first; a database error gives an empty list.
std::vector<TradeFill> recent_trade_fills(records::SharedDb& shared, std::int64_t since_ms);
// The fill of a ticket (for that account or without one); none on no row or an error.
std::optional<TradeFill> fill_for_ticket(records::SharedDb& shared, std::int64_t ticket,
                                         std::optional<std::int64_t> account_id);
// "3 orders: average slippage 0.0 points (1 worse than the quote, 1 better, 1 exact). Worst: ..."
std::optional<std::string> slippage_summary_text(const std::vector<TradeFill>& fills);

// Stores a mood check-in (the note cut to 300 characters); the new id.
Result<std::int64_t> record_mood(records::SharedDb& shared, std::int64_t at_ms, std::string_view mood,
                                 std::string_view note);

}  // namespace corvane::exec_quality
