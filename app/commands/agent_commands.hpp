#pragma once
// The agent role commands: save_agent, reset_agent and set_trading_style. Each changes the settings
// and saves settings.json under one hold of the settings lock.
#include <functional>

#include "app/dispatch/dispatcher.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::commands {

struct AgentContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // Writes settings.json (called with the settings locked); fails with the writer's sentence.
    std::function<Status(const settings::Settings&)> save;
};

void register_agent_commands(dispatch::Dispatcher& dispatcher, AgentContext context);

// The body of set_trading_style (also the phone's style action): applies the style, logs it and
// saves. "unknown style {id}" changes nothing; a failed save keeps the change in memory.
Status apply_trading_style(const AgentContext& context, std::string_view style);

}  // namespace corvane::commands
