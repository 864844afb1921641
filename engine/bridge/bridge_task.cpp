#include "engine/bridge/bridge_task.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/bridge/key_check.hpp"

namespace corvane::bridge {

namespace {
constexpr const char* kTarget = "corvane_engine::bridge";

bool permission_error(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::string bind_hint(const std::error_code& ec) {
    if (ec == std::errc::address_in_use)
        return " Another program is using this port (a web server such as Apache or nginx, or Docker). Stop it, "
               "then restart the app.";
    if (permission_error(ec))
        return " This computer does not let the app open the port. Close other copies of the app, then restart it.";
    return {};
}

bool interruptible_sleep(std::chrono::seconds d, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
}
}  // namespace

int retry_pause_seconds(std::uint32_t failures) {
    std::uint32_t k = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 6);
    return std::min(300, 5 * (1 << k));
}

BridgeTaskHooks default_bridge_hooks() {
    BridgeTaskHooks h;
    h.binder = system_binder();
    h.forward_rule_installed = [] {
        struct stat st{};
        return ::stat(std::string(kForwardRulePlist).c_str(), &st) == 0;
    };
    h.sleep = interruptible_sleep;
    return h;
}

void bridge_server_task(const BridgeTaskConfig& config, const BridgeTaskCells& cells, const BridgeTaskHooks& hooks,
                        std::stop_token stop) {
    if (hooks.wait_ready && !hooks.wait_ready(stop)) return;
    std::uint32_t failures = 0;
    bool alerted = false;
    auto binder = hooks.binder ? hooks.binder : system_binder();
    auto sleep = hooks.sleep ? hooks.sleep : interruptible_sleep;
    auto set_error = [&](std::optional<std::string> text) {
        if (cells.set_error) cells.set_error(std::move(text));
    };
    auto set_port = [&](std::uint16_t p) {
        if (cells.listen_port) cells.listen_port->store(p);
    };
    while (!stop.stop_requested()) {
        std::string message;
        auto bound = binder->bind_loopback(config.port);
        if (!bound && config.port != kInternalPort &&
            (permission_error(bound.error()) || (hooks.forward_rule_installed && hooks.forward_rule_installed())))
            bound = binder->bind_loopback(kInternalPort);
        if (bound) {
            std::uint16_t p = bound->port();
            if (failures > 0) LOG_INFO(kTarget, "bridge server: port {} is listening again", p);
            failures = 0;
            alerted = false;
            set_error(std::nullopt);
            set_port(p);
            // Port 0 asks for any free port: the port then differs without any rule being needed.
            if (p != config.port && config.port != 0)
                LOG_WARN(kTarget,
                         "port {} is reserved by the OS; the bridge listens on {} and needs the port forwarding rule "
                         "(Settings \u2192 MetaTrader \u2192 Connect in one click)",
                         config.port, p);
            auto router = bridge_router(config.engine, config.api_key, config.link_keys, hooks.lockout, hooks.clock);
            HttpServer server(std::move(*bound), router_handler(router), hooks.options);
            std::optional<std::error_code> failure;
            {
                std::stop_callback on_stop(stop, [&server] { server.stop(); });
                if (hooks.on_serving) hooks.on_serving(server);
                failure = server.serve();
            }
            set_port(0);
            if (stop.stop_requested()) return;
            message = failure ? fmt::format("Bridge server failed on port {}: {}.", p, failure->message())
                              : std::string("The bridge server stopped.");
        } else {
            message = fmt::format("Bridge server failed on port {}: {}.{}", config.port, bound.error().message(),
                                  bind_hint(bound.error()));
        }
        ++failures;
        int pause = retry_pause_seconds(failures);
        LOG_ERROR(kTarget, "bridge server failed: {} Trying again in {} s.", message, pause);
        set_error(message + " The app tries again by itself every few minutes.");
        if (!alerted) {
            alerted = true;
            if (hooks.send_alert)
                hooks.send_alert(TradeAlert{std::string(kAlertTitle),
                                            message +
                                                " The app keeps trying by itself; until then nothing reaches "
                                                "MetaTrader, and stops already at the broker still work.",
                                            "risk", true});
        }
        if (!sleep(std::chrono::seconds(pause), stop)) return;
    }
}

}  // namespace corvane::bridge
