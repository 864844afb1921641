#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/intents.hpp"
#include "app/fixups/fixups.hpp"
#include "app/settings/settings_file.hpp"
#include "app/startup/steps.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::app::startup {

// 13.1: the engine's challenge joined to the records database (saved on change, the active one
// put back). None of the fix-ups stops the start-up.
Status step_13_1_restore_challenge(SetupContext& cx) {
    if (cx.engine && cx.history_db) restore_challenge(*cx.engine, cx.history_db);
    return {};
}

// 13.5: the active account follows the account the engine sends orders to.
Status step_13_5_active_account(SetupContext& cx) {
    if (cx.engine && cx.history_db) track_active_account(*cx.engine, cx.history_db);
    return {};
}

// 13.3: orders still in flight when the application stopped: their outcome is unknown now.
Status step_13_3_unknown_intents(SetupContext& cx) {
    if (!cx.history_db) return {};
    if (auto n = strategies::mark_intents_unknown_at_start(*cx.history_db, corvane::now_ms()); n > 0) {
        LOG_WARN("corvane_desktop_lib::fixups",
                 "{} order(s) sent before the app stopped have an unknown outcome: check them on the Trade page", n);
    }
    return {};
}

// 13.4: a settings-reset note made while loading the settings goes to the records database, where
// the window fetches it once.
Status step_13_4_settings_reset(SetupContext& cx) {
    auto note = settings::take_settings_reset();
    if (!note || !cx.history_db) return {};
    auto guard = cx.history_db->lock();
    if (auto stored = record_settings_reset(guard.db(), *note); !stored) {
        LOG_WARN("corvane_desktop_lib::fixups", "the settings reset note was not stored: {}", stored.error().message);
    }
    return {};
}

}  // namespace corvane::app::startup
