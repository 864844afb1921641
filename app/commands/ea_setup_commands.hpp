#pragma once
// The MetaTrader set-up commands: the set-up status, installing the Expert Advisor into one data
// folder, updating it in every terminal, the one-click connection and the hosts entry. The runs
// that write into data folders or ask for the administrator hold one process-wide lock, so two of
// them never interleave.
#include <cstdint>
#include <functional>

#include "app/dispatch/dispatcher.hpp"
#include "core/settings/settings.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::commands {

struct EaSetupContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // The port the bridge server listens on; 0 while it does not.
    std::function<std::uint16_t()> listen_port;
    // What the set-up reads of this computer (tests root it in a temporary folder).
    std::function<ea_setup::SetupEnv()> env;
};

void register_ea_setup_commands(dispatch::Dispatcher& dispatcher, EaSetupContext context);

}  // namespace corvane::commands
