#include "app/fixups/fixups.hpp"

#include "agents/accounts/active_account.hpp"
#include "agents/challenges/challenge.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/engine.hpp"

namespace corvane::app {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::fixups";

}  // namespace

void restore_challenge(engine::Engine& engine, std::shared_ptr<records::SharedDb> db) {
    // The saver: every change the engine reports is written to the challenge's row; a failed save
    // is logged and not retried (the next change tries again).
    std::function<void(const risk::Challenge&)> saver = [db](const risk::Challenge& c) {
        auto guard = db->lock();
        if (auto saved = risk::challenge_update_row(guard.db(), c); !saved) {
            LOG_WARN(kLog, "challenge not saved: {}", saved.error().message);
        }
    };
    {
        std::function<void(const risk::Challenge&)> old;
        {
            std::lock_guard lock(engine.challenge_listener.mu);
            old = std::exchange(engine.challenge_listener.value, std::move(saver));
        }
        // The replaced listener is released outside the lock.
    }
    Result<std::optional<risk::Challenge>> row;
    {
        auto guard = db->lock();
        row = risk::load_active_challenge_row(guard.db());
    }
    if (!row) {
        LOG_ERROR(kLog, "could not load the challenge: {}", row.error().message);
        return;
    }
    if (!*row) return;
    const risk::Challenge& c = **row;
    LOG_INFO(kLog, "challenge \"{}\" phase {} on account {} is active ({})", c.name, c.phase, c.account,
             c.state.status);
    // Placed directly: the listener is not called, so nothing is written back at start.
    engine::engine_set_challenge(engine, std::move(**row));
}

namespace {

void make_active(records::SharedDb& db, const std::string& login, const std::string& platform) {
    auto guard = db.lock();
    auto found = accounts::account_of_terminal(guard.db(), login, platform);
    if (!found) {
        LOG_WARN(kLog, "the active account was not updated: {}", found.error().message);
        return;
    }
    if (!*found) return;
    if (auto set = accounts::set_active_account(guard.db(), **found, login, now_ms()); !set)
        LOG_WARN(kLog, "the active account was not updated: {}", set.error().message);
}

}  // namespace

void track_active_account(engine::Engine& engine, std::shared_ptr<records::SharedDb> db) {
    if (!db) return;
    {
        std::lock_guard lock(engine.binding_listener.mu);
        engine.binding_listener.value = [db](const std::string& login, const std::string& platform) {
            make_active(*db, login, platform);
        };
    }
    // A poll may have bound the engine before the records database opened.
    if (auto bound = engine::engine_account(engine)) make_active(*db, *bound, "");
}

Status record_settings_reset(sql::Db& db, const settings::SettingsReset& reset) {
    return db.run("INSERT INTO app_kv (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                  std::string("settings_reset"), settings::settings_reset_to_text(reset));
}

}  // namespace corvane::app
