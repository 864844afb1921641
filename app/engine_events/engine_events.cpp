#include "app/engine_events/engine_events.hpp"

#include <mutex>

#include "app/roster/roster.hpp"
#include "app/state/app.hpp"
#include "core/json/json.hpp"

namespace corvane::app {
namespace {

struct SharedSubscription {
    std::mutex mu;  // one run at a time reads the receiver
    std::shared_ptr<engine::EventReceiver> receiver;
};

}  // namespace

TaskBody engine_event_task_run(App& app, std::shared_ptr<engine::EventReceiver> subscription,
                               EngineEventHandler handler) {
    auto shared = std::make_shared<SharedSubscription>();
    shared->receiver = std::move(subscription);
    return [&app, shared, handler = std::move(handler)](TaskContext& cx) {
        std::lock_guard lk(shared->mu);
        while (!cx.stopping()) {
            auto got = shared->receiver->recv_for(std::chrono::milliseconds(250));
            if (auto* ev = std::get_if<engine::EngineEvent>(&got)) {
                handler(app, *ev);
            } else if (std::holds_alternative<engine::ChannelClosed>(got)) {
                return;
            }
            // Lagged: the lost events are skipped; the next receive gives the oldest kept.
        }
    };
}

void spawn_engine_event_task(Supervisor& supervisor, App& app, std::string name,
                             engine::EventReceiver subscription, EngineEventHandler handler) {
    auto body = engine_event_task_run(
        app, std::make_shared<engine::EventReceiver>(std::move(subscription)), std::move(handler));
    if (roster_index(name)) {
        start_roster_task(supervisor, name, std::move(body));
    } else {
        supervisor.spawn_supervised(std::move(name), kRestartBase, std::move(body));
    }
}

void emit_engine_event(App& app, const engine::EngineEvent& event) {
    auto payload = parse_json(engine::engine_event_json(event));
    if (!payload) return;
    (void)app.shell().emit_event("engine-event", *payload);
}

}  // namespace corvane::app
