#include "app/alerts/trade_alert.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "platform/notify/desktop_notify.hpp"

namespace corvane::app {
namespace {

// Titles shown on screen during the last 30 s (read by the chat-channel forwarder).
std::mutex g_recent_mutex;
std::vector<std::pair<std::string, std::int64_t>> g_recent_titles;

}  // namespace

std::string cut_chars(std::string_view s, std::size_t n) {
    if (text::char_count(s) <= n) return std::string(s);
    if (n == 0) return {};
    return text::truncate_chars(s, n - 1) + "\u2026";
}

ChannelAlert notification_text(std::string_view title, std::string_view body) {
    std::string_view line;
    std::string_view rest = body;
    while (true) {
        auto nl = rest.find('\n');
        std::string_view l = rest.substr(0, nl);
        if (l.ends_with('\r')) l.remove_suffix(1);
        l = text::trim(l);
        if (!l.empty()) {
            line = l;
            break;
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return ChannelAlert{cut_chars(text::trim(title), 200), cut_chars(line, 300), std::nullopt, 3};
}

void send_trade_alert(App& app, const TradeAlert& alert, const std::optional<ChannelAlert>& channel) {
    try {
        LOG_INFO("alerts", "{}: {}", alert.title, alert.body);
        if (alert.desktop) {
            app.shell().record_notification(alert.title, alert.body);
            notify::show_desktop_notification(alert.title, alert.body, alert.urgent);
        }
        // Chat channels and paired phones come with their own subsystems; until then the channel
        // message has nowhere to go.
        (void)channel;
        if (alert.screen) {
            {
                std::lock_guard lock(g_recent_mutex);
                auto now = now_ms();
                std::erase_if(g_recent_titles, [&](const auto& e) { return now - e.second >= 30'000; });
                g_recent_titles.emplace_back(alert.title, now);
            }
            Json payload = Json::object();
            payload["title"] = alert.title;
            payload["body"] = alert.body;
            payload["urgent"] = alert.urgent;
            (void)emit_event(app, "trade-alert", payload);
        }
    } catch (...) {
        // Raising an alert never fails towards its caller.
    }
}

}  // namespace corvane::app
