#pragma once
// The start-up fix-ups that join the engine and the records database, which open knowing nothing of
// each other: the prop-firm challenge (saved on every change, the active one put back) and the
// settings-reset note handed to the records database.
#include <memory>

#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}
namespace corvane::sql {
class Db;
}

namespace corvane::app {

// Installs the challenge saver as the engine's challenge listener (every later change is written to
// its row), then puts the newest active challenge row into the engine without calling the listener.
// Never fails the start-up: a row that cannot be read is logged and the engine keeps no challenge.
void restore_challenge(engine::Engine& engine, std::shared_ptr<records::SharedDb> db);

// Keeps the active account following the engine: whenever orders start going to a login (and once
// now for the login already bound), the one trading account of that terminal becomes the active
// account. A login with no account yet, or shared by several, leaves the active account as it is.
void track_active_account(engine::Engine& engine, std::shared_ptr<records::SharedDb> db);

// Stores the note under the application key "settings_reset" (replacing an earlier one).
Status record_settings_reset(sql::Db& db, const settings::SettingsReset& reset);

}  // namespace corvane::app
