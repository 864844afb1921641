#pragma once
// The trade-management commands: the overview, the switch and its default presets, saving and
// deleting presets, and the trader's pick of a preset for one trade. Every change is announced
// with "trade-rules-changed"; a refusal changes nothing and announces nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct TradeRuleContext {
    // The records database; without it every command answers "the records database is not open".
    std::shared_ptr<records::SharedDb> history_db;
    // Runs fn with the in-memory settings locked for the whole of fn (terms, desk magic number).
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // The trading account the connected terminal is logged in to, when known.
    std::function<std::optional<std::int64_t>()> current_account;
    std::function<std::int64_t()> now_ms;
    // Sends an event to the windows (unset: no event).
    std::function<void(std::string_view name, const Json& payload)> emit;
};

void register_trade_rule_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<const TradeRuleContext> context);

// The trader's pick of a preset (none: the trade is not managed) for one trade: terms and the
// preset's existence checked when one is given, the row written with "you", the management
// snapshot recorded, the change announced.
Status trade_rule_pick(const TradeRuleContext& context, std::int64_t ticket, std::optional<std::int64_t> preset_id);

}  // namespace corvane::commands
