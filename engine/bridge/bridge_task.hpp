#pragma once
// The "MetaTrader bridge" task body: waits for readiness, binds 127.0.0.1 at the configured port
// (or the internal port behind the port-forwarding rule), serves the Expert Advisor's routes, and
// after a failure publishes it, alerts once per run of failures and tries again after a pause that
// doubles from 5 s up to 300 s.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/http_server.hpp"

namespace corvane {
class Clock;
}

namespace corvane::bridge {

class Lockout;

inline constexpr std::uint16_t kInternalPort = 47821;
inline constexpr std::string_view kForwardRulePlist = "/Library/LaunchDaemons/com.corvane.portforward.plist";
inline constexpr std::string_view kAlertTitle = "MetaTrader can't connect to the app";

// Pause in seconds after the n-th consecutive failure (n >= 1): 5, 10, 20, 40, 80, 160, then 300.
int retry_pause_seconds(std::uint32_t failures);

struct BridgeTaskConfig {
    std::uint16_t port = 80;  // the configured port; 0 binds any free port
    std::string api_key;      // copied once at start
    EngineLink engine;
    std::shared_ptr<const LinkKeyPair> link_keys;
};

// The two published status values.
struct BridgeTaskCells {
    std::shared_ptr<std::atomic<std::uint16_t>> listen_port;
    std::function<void(std::optional<std::string>)> set_error;
};

struct TradeAlert {
    std::string title;
    std::string body;
    std::string kind;  // "risk"
    bool warning = true;
};

struct BridgeTaskHooks {
    // Blocks until the application is ready; false when the stop came first.
    std::function<bool(std::stop_token)> wait_ready;
    std::shared_ptr<Binder> binder;
    // Whether the port-forwarding rule's property-list file exists.
    std::function<bool()> forward_rule_installed;
    std::function<void(const TradeAlert&)> send_alert;
    // Sleeps the pause; false when the stop came first.
    std::function<bool(std::chrono::seconds, std::stop_token)> sleep;
    // Told when a serving period starts (tests reach the server through it).
    std::function<void(HttpServer&)> on_serving;
    std::shared_ptr<Lockout> lockout;     // default: the process's
    std::shared_ptr<const Clock> clock;   // default: the system clock
    ServeOptions options;
};

// Hooks for the running application: the system binder, the real plist check, the real sleep.
BridgeTaskHooks default_bridge_hooks();

// One run of the task. Returns only when `stop` is requested.
void bridge_server_task(const BridgeTaskConfig& config, const BridgeTaskCells& cells, const BridgeTaskHooks& hooks,
                        std::stop_token stop);

}  // namespace corvane::bridge
