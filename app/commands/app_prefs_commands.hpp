#pragma once
// The application preferences commands: get_app_prefs and set_app_prefs, with start at login kept
// in line with the system's start-at-login entry.
#include <functional>

#include "app/dispatch/dispatcher.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::commands {

struct AppPrefsContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // Writes settings.json (called with the settings locked).
    std::function<Status(const settings::Settings&)> save;
    // The system's start-at-login entry: whether it is on, and switching it.
    std::function<bool()> login_enabled;
    std::function<Status(bool on)> set_login;
};

void register_app_prefs_commands(dispatch::Dispatcher& dispatcher, AppPrefsContext context);

// The login item of this program ("--minimized"), for the context above.
bool login_item_enabled();
Status set_login_item(bool on);

}  // namespace corvane::commands
