#include "app/commands/notify_commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "app/alerts/trade_alert.hpp"
#include "app/state/app.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "platform/notify/desktop_notify.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;

constexpr const char* kLog = "corvane_desktop_lib::notify";
constexpr std::size_t kNoteLineChars = 120;
constexpr const char* kUpdateBody =
    "Open Orrelby Corvane and choose Install and restart. MetaTrader reconnects by itself; positions and stops "
    "stay with your broker.";
constexpr const char* kUpdateChannelBody = "Open the app and choose Install and restart.";
constexpr int kUpdateEvent = 7;

void write_channel(JsonWriter& w, const settings::ChannelPrefs& prefs, const notify::DeliveryStats& delivery) {
    w.begin_object().field("on", prefs.on).field("label", prefs.label).key("events");
    w.raw(settings::notify_events_to_text(prefs.events));
    w.key("delivery");
    notify::write_delivery(w, delivery);
    w.end_object();
}

}  // namespace

std::string notify_status_text(const settings::NotifySettings& n,
                               const std::array<notify::DeliveryStats, notify::kChannelCount>& delivery) {
    JsonWriter w;
    w.begin_object()
        .field("include_amounts", n.include_amounts)
        .field("disconnect_minutes", n.disconnect_minutes)
        .field("strategy_health", n.strategy_health)
        .key("telegram");
    write_channel(w, n.telegram, delivery[static_cast<std::size_t>(notify::AlertChannel::telegram)]);
    w.field("telegram_chat_id", n.telegram_chat_id).key("discord");
    write_channel(w, n.discord, delivery[static_cast<std::size_t>(notify::AlertChannel::discord)]);
    w.end_object();
    return w.take();
}

UpdateNotice update_notice(std::string_view version, const std::optional<std::string>& notes) {
    UpdateNotice notice{fmt::format("Orrelby Corvane {} is ready to install", version), kUpdateBody};
    if (notes) {
        std::string_view trimmed = text::trim(*notes);
        if (!trimmed.empty()) {
            std::string_view line = trimmed.substr(0, trimmed.find('\n'));
            if (line.ends_with('\r')) line.remove_suffix(1);
            notice.body = text::truncate_chars(line, kNoteLineChars) + "\n" + notice.body;
        }
    }
    return notice;
}

std::function<void(std::string_view)> forget_channel_delivery(std::shared_ptr<notify::RuntimeMutex> runtime) {
    return [runtime = std::move(runtime)](std::string_view channel) {
        if (!runtime) return;
        if (auto ch = notify::alert_channel(channel)) runtime->lock()->forget(*ch);
    };
}

void register_notify_commands(dispatch::Dispatcher& d, NotifyContext ctx) {
    d.register_handler("notify_status", [ctx](const Args&) -> Result<Json> {
        // The settings lock and the runtime lock are never held together.
        settings::NotifySettings notify;
        ctx.with_settings([&](settings::Settings& s) { notify = s.notify; });
        std::array<notify::DeliveryStats, notify::kChannelCount> delivery{};
        if (ctx.runtime) delivery = notify::delivery_snapshot(*ctx.runtime);
        return shell::json_text_answer(notify_status_text(notify, delivery));
    });
    d.register_handler("notify_update", [ctx](const Args& a) -> Result<Json> {
        auto version = a.text("version");
        if (!version) return std::unexpected(std::move(version).error());
        auto notes = a.opt_text("notes");
        if (!notes) return std::unexpected(std::move(notes).error());
        UpdateNotice notice = update_notice(*version, *notes);
        LOG_INFO(kLog, "update available: {}", *version);
        if (ctx.app) {
            ctx.app->shell().record_notification(notice.title, notice.body);
            notify::show_desktop_notification(notice.title, notice.body, false);
            app::TradeAlert alert;
            alert.title = notice.title;
            alert.body = kUpdateChannelBody;
            alert.topic = "update";
            // The desktop copy was shown above with the full text.
            alert.desktop = false;
            app::send_trade_alert(*ctx.app, alert,
                                  app::ChannelAlert{notice.title, kUpdateChannelBody, std::nullopt, kUpdateEvent});
        }
        return Json();
    });
}

}  // namespace corvane::commands
