#include "app/bridge/bridge_start.hpp"

#include "app/roster/roster.hpp"
#include "engine/bridge/engine_link.hpp"

namespace corvane::app {

TaskBody bridge_task_run(BridgeStart start) {
    auto shared = std::make_shared<BridgeStart>(std::move(start));
    // The application's link key pair lives as long as the process; sessions re-open over it.
    std::shared_ptr<const bridge::LinkKeyPair> link_keys = bridge::LinkKeyPair::generate();
    return [shared, link_keys](TaskContext& ctx) {
        bridge::BridgeTaskConfig config;
        config.port = shared->bridge_port;
        config.api_key = shared->api_key;
        config.engine = bridge::engine_link(shared->engine);
        config.link_keys = link_keys;
        bridge::BridgeTaskCells cells{shared->listen_port, shared->set_bridge_err};
        bridge::BridgeTaskHooks hooks = bridge::default_bridge_hooks();
        hooks.wait_ready = shared->wait_ready;
        if (shared->binder) hooks.binder = shared->binder;
        hooks.send_alert = shared->send_alert;
        hooks.on_serving = shared->on_serving;
        hooks.sleep = [&ctx](std::chrono::seconds d, std::stop_token) { return ctx.sleep_for(d); };
        bridge::bridge_server_task(config, cells, hooks, ctx.stop);
    };
}

bool start_bridge_task(Supervisor& supervisor, BridgeStart start) {
    return start_roster_task(supervisor, kBridgeTaskName, bridge_task_run(std::move(start)));
}

}  // namespace corvane::app
