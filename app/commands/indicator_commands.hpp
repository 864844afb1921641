#pragma once
// The indicator catalogue commands: indicator_catalog (every indicator with its parameters and
// lines, the categories, the families not offered, the agents' set, the default set and the
// watchlist) and set_agent_indicators (keeps the known ids, saves and applies them).
#include <functional>

#include "app/dispatch/dispatcher.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::commands {

struct IndicatorContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // Writes settings.json (called with the settings locked).
    std::function<Status(const settings::Settings&)> save;
};

void register_indicator_commands(dispatch::Dispatcher& dispatcher, IndicatorContext context);

// The catalogue entries as a JSON array text, keys in their listing order.
std::string indicator_entries_text();

}  // namespace corvane::commands
