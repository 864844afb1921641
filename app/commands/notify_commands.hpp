#pragma once
// The notification channel commands that read the alert sender's runtime or raise alerts:
// notify_status and notify_update. (The channel setters and notify_disconnect are with the
// settings commands.)
#include <array>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>

#include "app/alerts/notify_runtime.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/settings/settings.hpp"

namespace corvane::app {
class App;
}

namespace corvane::commands {

struct NotifyContext {
    // Runs fn with the in-memory settings locked for the whole of fn.
    std::function<void(const std::function<void(settings::Settings&)>&)> with_settings;
    // The alert sender's runtime; null reads as records with nothing delivered.
    std::shared_ptr<notify::RuntimeMutex> runtime;
    // The application, for the desktop notification and the trade alert of notify_update.
    app::App* app = nullptr;
};

// The answer of notify_status: the notify options, then each channel with its delivery record.
std::string notify_status_text(const settings::NotifySettings& notify,
                               const std::array<notify::DeliveryStats, notify::kChannelCount>& delivery);

// The update notice's title and desktop body for a version and optional release notes.
struct UpdateNotice {
    std::string title;
    std::string body;
};
UpdateNotice update_notice(std::string_view version, const std::optional<std::string>& notes);

// The hook notify_disconnect calls: drops the channel's cached credential and resets its delivery
// record in the runtime.
std::function<void(std::string_view channel)> forget_channel_delivery(std::shared_ptr<notify::RuntimeMutex> runtime);

void register_notify_commands(dispatch::Dispatcher& dispatcher, NotifyContext context);

}  // namespace corvane::commands
