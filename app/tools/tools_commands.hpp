#pragma once
// The backtester's job commands: backtest_run, backtest_save, backtest_rerun and the trade picture.
#include "app/tools/backtest_tools.hpp"

namespace corvane::dispatch {
class Dispatcher;
}

namespace corvane::app {

void register_tools_commands(dispatch::Dispatcher& dispatcher, ToolsContext context);

}  // namespace corvane::app
