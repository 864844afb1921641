#include "app/bridge/bridge_start.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "core/json/json.hpp"
#include "platform/ready/ready.hpp"

namespace corvane::app::startup {

// 9.3 (bridge half): the "MetaTrader bridge" task with the engine, a copy of the bridge key, the
// bridge port (--bridge-port overrides the settings for this run; 0 = any free port) and the two
// status values. Each run waits for the readiness flag before it binds.
Status step_09_3_bridge(SetupContext& cx) {
    BridgeStart start;
    start.engine = cx.engine;
    start.api_key = cx.settings.api_key;
    start.bridge_port = cx.app.options().bridge_port.value_or(cx.settings.bridge_port);
    start.listen_port = cx.bridge.listen_port;
    start.set_bridge_err = [cell = cx.bridge.bridge_err](std::optional<std::string> text) {
        *cell->lock() = std::move(text);
    };
    start.wait_ready = [](std::stop_token stop) { return ready::wait_ready(stop); };
    // The screen's "trade-alert" event; the desktop notice and the chat channels join when the
    // alert outlets exist.
    start.send_alert = [app = &cx.app](const bridge::TradeAlert& alert) {
        Json payload = Json::object();
        payload["title"] = alert.title;
        payload["body"] = alert.body;
        payload["warning"] = alert.warning;
        (void)emit_event(*app, "trade-alert", payload);
    };
    start_bridge_task(*cx.supervisor, std::move(start));
    return {};
}

}  // namespace corvane::app::startup
