#pragma once
// The `filter` argument of the commands that narrow the closed trades: one reader, so every such
// command refuses a malformed filter in the same words:
//   invalid args `filter` for command `{command}`: {the JSON reader's sentence}
// The record is returned as read; its consumer normalises and validates it.
#include <optional>

#include "agents/trade_filter/filter.hpp"
#include "app/dispatch/args.hpp"

namespace corvane::commands {

// Required: a missing key is refused ("command {} missing required key filter").
Result<trade_filter::TradeFilter> filter_arg(const dispatch::Args& args);
// Optional: absent or null gives none (the caller uses the default filter).
Result<std::optional<trade_filter::TradeFilter>> optional_filter_arg(const dispatch::Args& args);

}  // namespace corvane::commands
