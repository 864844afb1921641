#pragma once
// Trade alerts: the one way the application tells the trader that something needs attention.
// send_trade_alert fans an alert out to the log, a desktop notification and the windows'
// "trade-alert" event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app {

class App;

struct TradeAlert {
    std::string title;
    std::string body;
    std::string topic;  // "trades", "risk", "price", "radar", "strategy", "update"
    bool urgent = false;
    bool desktop = true;
    bool screen = true;
    bool phone = true;
};

// The short message for the chat channels.
struct ChannelAlert {
    std::string title;
    std::string text;
    std::optional<std::string> detail;
    int event = 3;  // 0 trade_opened ... 3 alert, 4 risk, 5 brief, 6 problem, 7 update, 8 radar
};

// A text of at most n characters unchanged; a longer one as its first n - 1 characters and "…".
std::string cut_chars(std::string_view s, std::size_t n);

// Title trimmed and cut to 200 characters; text = the body's first non-empty trimmed line cut to 300.
ChannelAlert notification_text(std::string_view title, std::string_view body);

// Logs the alert, shows the desktop notification (desktop), emits "trade-alert" {title, body,
// urgent} to every window (screen). Never fails towards the caller.
void send_trade_alert(App& app, const TradeAlert& alert, const std::optional<ChannelAlert>& channel = std::nullopt);

}  // namespace corvane::app
