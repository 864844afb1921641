#pragma once
// The commands through which the trader drives the engine from a window: the engine status and the
// bridge key, the account and positions views, placing a market order, closing and modifying
// positions, and the trading halt.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/strategies/intents.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

#include "engine/ea_setup/ea_files.hpp"
#include "engine/queue/queue.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

// The version of the Expert Advisor that ships with the application.
inline constexpr std::string_view kBundledEaVersion = ea_setup::kCarriedEaVersion;

// The approach a trader chose for an order: 0 skip, 1 saved reference, 2 quick plan, 3 no plan.
struct Approach {
    int kind = 0;
    std::optional<std::int64_t> id;
};

struct EngineContext {
    std::shared_ptr<engine::Engine> engine;
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // Writes settings.json (called with the settings locked); fails with the writer's error text.
    std::function<Status(const settings::Settings&)> save;
    // The bridge server's latest failure text, and the port it listens on (0 while it does not).
    std::function<std::optional<std::string>()> bridge_error;
    std::function<std::uint16_t()> listen_port;
    // The records database (entry intents, approach checks); null while it is not open.
    std::shared_ptr<records::SharedDb> history_db;
    // Sends an event to the windows (unset: no event).
    std::function<void(std::string_view name, const Json& payload)> emit;
};

void register_engine_commands(dispatch::Dispatcher& dispatcher, EngineContext context);

// A market order through the engine's checked order path (snapshot, pre-trade checks, sizing,
// queue, the Expert Advisor's reply); never around it.
// `id` is the command id the order is sent under (its comment is "qz-" + id); drawn when absent.
engine::Outcome engine_place_order(engine::Engine& engine, const engine::cmd::Order& order, std::string_view source,
                                   std::optional<std::string> id = std::nullopt);

// What the engine's answer to an order means for its entry intent.
strategies::IntentOutcome intent_outcome_from_answer(const engine::Outcome& answer, std::string_view command_id);

// "http://{host}" for port 80, else "http://{host}:{port}".
std::string ea_base_url(std::string_view bridge_host, std::uint16_t bridge_port);

// The get_status answer as JSON text (keys in their fixed order). Takes the settings lock, then
// the engine's locks inside, then the bridge error cell's.
std::string status_answer(const EngineContext& context);

// The one halt operation: sets `trading_halted` on the engine's current limits (whatever the stored
// limits hold), stores the flag in the settings and writes them. Halting always reaches the engine
// and succeeds: when the file could not be written it is in force until the next start and
// `not_saved` (when given) receives the writer's error. Resuming counts only once written: on a
// failed write trading stays halted and the answer is the writer's error.
Status set_trading_halted(const EngineContext& context, bool halted, std::string* not_saved = nullptr);

// Reads the `approach` argument (absent or null = skip); refuses two choices at once with
// "choose one approach: a saved one, a quick plan, no planned strategy, or skip".
Result<Approach> read_approach(const dispatch::Args& args);

}  // namespace corvane::commands
