#pragma once
// The backtester's read-only commands: backtest_presets (the ready-made strategies with their full
// configurations).
namespace corvane::dispatch {
class Dispatcher;
}

namespace corvane::commands {

void register_backtest_commands(dispatch::Dispatcher& dispatcher);

}  // namespace corvane::commands
