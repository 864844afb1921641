#pragma once
// Start of the supervised task "MetaTrader bridge": what the start-up sequence gives it, and the
// run factory. Every run waits for readiness, then runs the bridge server until the application
// stops; the bridge key and port are copied once, so later settings changes take effect at the
// next start.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/supervise/supervise.hpp"
#include "engine/bridge/bridge_task.hpp"

namespace corvane::engine {
class Engine;
}

namespace corvane::app {

inline constexpr std::string_view kBridgeTaskName = "MetaTrader bridge";

struct BridgeStart {
    std::shared_ptr<engine::Engine> engine;
    std::string api_key;            // a copy of the settings' api_key
    std::uint16_t bridge_port = 80; // the settings' bridge_port, or --bridge-port (0: any free port)
    std::shared_ptr<std::atomic<std::uint16_t>> listen_port;
    std::function<void(std::optional<std::string>)> set_bridge_err;
    // The trade alert of a failed bind; empty until the alert outlets exist.
    std::function<void(const bridge::TradeAlert&)> send_alert;
    // Blocks until the application state is managed; false when stopping.
    std::function<bool(std::stop_token)> wait_ready;
    // Tests replace the binder and the serve options; the application keeps the defaults.
    std::shared_ptr<bridge::Binder> binder;
    std::function<void(bridge::HttpServer&)> on_serving;
};

// The body of one run. The link key pair is made once, shared by every run.
TaskBody bridge_task_run(BridgeStart start);

// Starts the roster task under the supervisor; false when it was already started.
bool start_bridge_task(Supervisor& supervisor, BridgeStart start);

}  // namespace corvane::app
