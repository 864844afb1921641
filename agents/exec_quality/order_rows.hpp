#pragma once
// The engine's trade commands seen as orders: what kind of order each was, who sent it, for which
// account and strategy, in which session, what came of it and how long the broker took; whether a
// rejection was a requote; and the final status of a trade the phone asked for.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/records/attribution.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

// The fields of one engine `commands` row an order is made from.
struct EngineCommand {
    std::string id;
    std::string source;
    std::string wire;
    std::string state;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> dispatched_at;
    std::optional<std::int64_t> completed_at;
    std::optional<std::string> ack;
    std::optional<double> filled_lots;
    std::optional<double> remaining_lots;
    std::optional<std::string> fill_state;
};

// What the order step needs of an Expert Advisor reply once the engine's parser has read it.
struct OrderReply {
    bool error = false;                   // an "ERR" reply
    std::string code;                     // the error code of an error reply
    std::optional<std::string> message;   // its message
    std::optional<std::string> account;   // the "ACCOUNT" field
};
// The engine's reply parser, passed in from above (none when the reply does not parse).
using OrderReplyReader = std::function<std::optional<OrderReply>(std::string_view ack)>;

struct OrderRow {
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> ref_id;
    std::optional<std::int64_t> latency_ms;
    std::optional<double> filled_lots;
    std::optional<double> remaining_lots;
    std::string command_id;
    std::string source_key;
    std::string order_type;
    std::string account_label;
    std::string session;
    std::string strategy_key;
    std::string strategy_label;
    std::string state;
    std::string outcome;
    std::string reason;
    std::optional<std::string> symbol;
    std::optional<std::string> side;
    std::optional<std::string> strategy_kind;
    std::optional<std::string> fill_state;
    std::int64_t sent_ms = 0;
    bool operator==(const OrderRow&) const = default;
};

// The conditions an order must meet to be kept; an empty list holds for every order.
struct OrderConditions {
    std::optional<std::int64_t> earliest_ms;  // the filter's own earliest time (broker clock)
    std::vector<std::string> symbols;
    std::optional<std::string> side;
    std::vector<std::string> sources;
    std::vector<std::string> sessions;
    std::vector<std::string> strategy_keys;
    std::vector<std::string> strategy_kinds;
    std::vector<std::int64_t> ref_ids;
};

struct OrderContext {
    const ExecIndex* index = nullptr;
    const records::TradeStrategyLinks* links = nullptr;
    // The broker clock; its account_ids are the report's scope (none: every account).
    const trade_filter::TradeFilterContext* clock = nullptr;
    std::optional<std::int64_t> from_ms;  // period, broker clock, end exclusive
    std::optional<std::int64_t> to_ms;
    OrderConditions conditions;
    OrderReplyReader read_reply;
};

// "market", "modify", "close_all", "close", "partial_close" or "other".
std::string order_type_of_wire(std::string_view wire);
// Whether the broker refused the price rather than the order.
bool is_requote(std::string_view message, std::optional<std::string_view> code);
// The reason of a rejected or late order: the error reply's message and code, else the reply text
// (first 120 characters).
std::string error_reason(const std::optional<OrderReply>& reply, const std::optional<std::string>& ack);

// The order of one command, or none when it fails the conditions.
std::optional<OrderRow> order_row_next(const EngineCommand& command, const OrderContext& context);

// The result of a trade the phone asked for, written once onto its receipt.
struct PhoneTradeResult {
    bool ok = false;
    bool unknown = false;  // the outcome is not known
    std::string message;
};
// Sets the receipt's final status when it is still received or dispatched; a receipt already
// finished (or missing) is left as it is. The database error's text on failure.
Status finish_phone_trade_receipt(records::SharedDb& shared, std::string_view pairing, std::string_view req_id,
                                  const PhoneTradeResult& result, std::int64_t now_ms);

}  // namespace corvane::exec_quality
