#pragma once
// The commands that lift or keep the engine's protective stops on new orders and track a prop-firm
// challenge: the entry pause, news blackouts, the maximum-loss and emergency acknowledgements, the
// acknowledgement of an unprotected position, the unresolved commands with their review, and the
// six challenge commands.
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"
#include "core/settings/settings.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct RiskContext {
    std::shared_ptr<engine::Engine> engine;
    // The records database (the challenges table); without it the challenge commands answer
    // "the records database is not open".
    std::shared_ptr<records::SharedDb> history_db;
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
};

void register_risk_commands(dispatch::Dispatcher& dispatcher, RiskContext context);

// Gives the engine the news blackouts of its challenge's news rule from the stored calendar. The
// challenge itself and the listener that stores its changes are put in place once, by the start-up
// fix-up (restore_challenge).
void sync_challenge_blackouts(engine::Engine& engine, std::shared_ptr<records::SharedDb> history_db);

}  // namespace corvane::commands
