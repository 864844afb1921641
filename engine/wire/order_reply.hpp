#pragma once
// The engine side of the execution report's order rows: a command row as the order step takes it,
// and the reply facts it needs, read with the one reply parser.
#include <optional>
#include <string_view>

#include "agents/exec_quality/order_rows.hpp"
#include "engine/db/trading_db.hpp"

namespace corvane::engine {

// None when the reply does not parse.
std::optional<exec_quality::OrderReply> order_reply_of(std::string_view ack);

exec_quality::EngineCommand engine_command_of(const CommandRow& row);

}  // namespace corvane::engine
