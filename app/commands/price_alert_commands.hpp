#pragma once
// The price alert commands (list, save, pause and resume, delete, clear the fire history), the
// shared routine that saves an alert, the quote of one symbol and the announcement of a change.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/price_alerts/store.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct PriceAlertContext {
    // The records database; without it every command answers "the records database is not open".
    std::shared_ptr<records::SharedDb> history_db;
    // The engine that asks MetaTrader for quotes (null: no quote is asked).
    std::shared_ptr<engine::Engine> engine;
    std::function<std::int64_t()> now_ms;
    // Sends an event to the windows (unset: no event).
    std::function<void(std::string_view name, const Json& payload)> emit;
    // Tells a linked phone that the alerts changed (unset while no phone is linked).
    std::function<void()> phone_push;
};

void register_price_alert_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<const PriceAlertContext> context);

// The bid of one symbol from MetaTrader (request source "watch"): only a finite bid above 0; none
// when the request fails or the reply has no usable bid.
std::optional<double> fetch_quote(engine::Engine& engine, std::string_view symbol);

// "price-alerts-changed" (payload null) to the windows, and a push to a linked phone.
void announce_price_alerts_changed(const PriceAlertContext& context);

// Checks and stores an alert from the app (a price kind starts from the current bid while an
// Expert Advisor is online), logs and announces it; answers the stored alert as AlertView JSON.
Result<std::string> save_price_alert(const PriceAlertContext& context, const price_alerts::NewAlert& alert);

}  // namespace corvane::commands
