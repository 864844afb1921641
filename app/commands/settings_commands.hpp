#pragma once
// The commands that read and change settings sections (terms, brief and news, desk, trend,
// notification options, AI provider, phone switches), registered with the dispatcher by name.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

// What these commands need of the application; start-up fills it from the application state.
struct SettingsContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // Writes settings.json (called with the settings locked); fails with the writer's error text.
    std::function<Status(const settings::Settings&)> save;
    // The application data folder (the acceptance log lives there).
    std::filesystem::path data_dir;
    // Emits an event to every window.
    std::function<void(std::string_view name, const Json& payload)> emit;
    // The records database, for the phone view generations; null when it is not open.
    records::SharedDb* history_db = nullptr;
    // Ids of the phones the phone link marks active, and the push of the state to one of them.
    // Both stay empty while there is no phone link.
    std::function<std::vector<std::string>()> active_phone_ids;
    std::function<void(const std::string& phone_id)> push_state_to_phone;
    std::function<std::int64_t()> now_ms;
    std::string app_version;
    // Drops a chat channel's cached credential and resets its delivery record in the alert sender
    // ("telegram" or "discord"); empty while no alert sender runs.
    std::function<void(std::string_view channel)> forget_channel_delivery;
    // The brief run's flag and its progress line (the application state's).
    std::function<bool()> brief_running;
    std::function<std::optional<std::string>()> brief_progress;
};

void register_settings_commands(dispatch::Dispatcher& dispatcher, SettingsContext context);

// The process-wide result of the desk watch's last check, written by the lead scans task.
struct WatchStatus {
    std::int64_t at_ms = 0;
    bool woke_lead = false;
    std::vector<std::string> lines;
    bool settled = false;
};
void set_watch_status(WatchStatus status);
std::optional<WatchStatus> watch_status();

// The process-wide latest trend desk run as its JSON text, written by the trend desk.
void set_trend_run_json(std::string json_text);
std::optional<std::string> trend_run_json();

// Raises a phone view generation ("inbox.practice_gen", ...) by one in one transaction: a missing
// row, or a value that is not a decimal integer, counts as 0.
Status bump_view_generation(records::SharedDb& db, std::string_view key);

}  // namespace corvane::commands
