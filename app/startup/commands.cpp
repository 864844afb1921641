#include "app/startup/commands.hpp"

#include "app/state/app.hpp"

namespace corvane::app::startup {

void register_commands(dispatch::Dispatcher& dispatcher, SetupContext& cx) {
    (void)dispatcher;
    (void)cx;
    // Settings commands (terms, brief and news, desk, trend, notification options, AI provider,
    // phone switches): registered once the settings are held in the application state.
}

}  // namespace corvane::app::startup
