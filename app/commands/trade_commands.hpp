#pragma once
// The trader's commands around orders beyond sending them: the risk limits and the daily-loss
// halt, the order preview and the risk book, the engine's recent commands, and the trading
// account the engine expects.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/engine_commands.hpp"
#include "core/result/result.hpp"

namespace corvane::commands {

// Serves set_risk_limits, clear_loss_halt, recent_commands, set_trading_account, preview_order and
// risk_book with the engine context.
void register_trade_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<const EngineContext> context);

// set_risk_limits: the new limits keep the halt flag the settings hold now; invalid limits are
// refused with the first failing sentence and change nothing. On success the engine runs with them
// and settings.json is written (its failure is the answer; the engine keeps the new limits).
Status set_risk_limits(const EngineContext& context, settings::RiskLimits limits);

// set_trading_account: the trimmed text must be ASCII digits, at most 20; empty clears it.
Status set_trading_account(const EngineContext& context, std::string_view account);

// The preview_order arguments (the approach already read: its error is "more than one choice").
struct PreviewRequest {
    std::string symbol;
    std::uint32_t sl_points = 0;
    std::optional<double> lots;
    engine::Side side = engine::Side::Buy;
    Result<Approach> approach = Approach{};
};
// The order preview as JSON text (keys in their fixed order), or the sentence that ends it.
Result<std::string> preview_order_answer(const EngineContext& context, const PreviewRequest& request);

// The recent_commands answer: the newest `limit` rows of the order log as JSON text.
Result<std::string> recent_commands_json(engine::Engine& engine, std::uint32_t limit);

}  // namespace corvane::commands
