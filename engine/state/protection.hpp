#pragma once
// Stop-loss protection checks: one row per account and ticket that follows a new position until
// its stop shows at the broker; the unprotected explanation; the entry gate that turns an
// unverified emergency close or an unprotected position into a refusal of new orders.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "engine/queue/queue.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::engine {

class Engine;

enum class CheckState { Pending, Unprotected, Acknowledged };
std::string_view check_state_text(CheckState s);

struct ProtectionCheck {
    std::string account;
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    CheckState state = CheckState::Pending;
    std::optional<std::string> stops_error;
    std::uint32_t missing_sl = 0;  // looks in a row that found the position without a stop
    std::uint32_t missing = 0;     // complete listings in a row that lacked the position
    std::int64_t created_at = 0;
    std::string source;
    std::optional<double> sl_price;
    std::int64_t repair_tries = 0;
    std::int64_t close_tries = 0;
    std::int64_t repair_next_ms = 0;
    std::optional<std::string> note;
    bool operator==(const ProtectionCheck&) const = default;
};

// A refusal of a new order: reason code and sentence.
struct RiskRefusal {
    std::string code;
    std::string message;
    bool operator==(const RiskRefusal&) const = default;
};

Status save_protection_check(sql::Db& db, const ProtectionCheck& c);
Status delete_protection_check(sql::Db& db, const std::string& account, std::int64_t ticket);
// The checks of one account in (created_at, ticket) order.
Result<std::vector<ProtectionCheck>> protection_checks_of(sql::Db& db, const std::string& account);
// The checks of the current account (trading account, else heartbeat account); empty on failure.
std::vector<ProtectionCheck> load_protection_checks(Engine& engine);
std::string protection_checks_json(const std::vector<ProtectionCheck>& checks);

std::string position_label(std::int64_t ticket, std::string_view side, std::string_view symbol);
std::string capitalized_label(std::int64_t ticket, std::string_view side, std::string_view symbol);
std::string unprotected_explanation(const ProtectionCheck& c);

// Records the check of a new position from an order's OK reply. `stop` is the requested stop as
// (points, point size) when known.
void record_stop_check(Engine& engine, const Reply& reply, std::string_view symbol, Side side,
                       std::string_view source,
                       std::optional<std::pair<std::uint32_t, double>> stop);

// Refuses new orders while the current account's emergency close is not verified flat or one of
// its positions is unprotected. Safety state that cannot be read refuses too.
std::optional<RiskRefusal> entry_gate(Engine& engine);

// Order lines "BUY|sym|lots|slPts|..." / "SELL|...": (symbol, sell, stop points) when a stop was
// asked for.
struct OrderStop {
    std::string symbol;
    bool sell = false;
    std::uint32_t points = 0;
};
std::optional<OrderStop> order_stop_request(std::string_view wire);
// "lead_approved", "strategy_approved", or the origin tag itself.
std::string protection_source_tag(std::string_view source, std::optional<StopRepair> flag);

// The latest pre-trade measurement of a symbol.
struct PreTradeQuote {
    bool point_usable = false;
    double point = 0;
    bool spread_known = false;
    double spread = 0;
    double bid = 0;
    double ask = 0;
    std::int64_t at_ms = 0;
};
std::optional<PreTradeQuote> pretrade_quote(Engine& engine, const std::string& symbol);

}  // namespace corvane::engine
