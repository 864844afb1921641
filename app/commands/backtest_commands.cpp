#include "app/commands/backtest_commands.hpp"

#include "agents/backtest/presets.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

void register_backtest_commands(dispatch::Dispatcher& d) {
    d.register_handler("backtest_presets", [](const dispatch::Args&) -> Result<Json> {
        return shell::json_text_answer(backtest::strategy_presets_json(backtest::builtin_strategy_presets()));
    });
}

}  // namespace corvane::commands
