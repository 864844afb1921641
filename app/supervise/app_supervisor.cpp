#include "app/supervise/app_supervisor.hpp"

#include <mutex>

#include "app/alerts/trade_alert.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "core/json/json.hpp"

namespace corvane::app {

Supervisor& app_supervisor(App& app) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto s = app.shell().try_state<Supervisor>()) return *s;
    auto s = std::make_shared<Supervisor>();
    s->set_gave_up_alert([&app](const std::string& name, const std::string& message) {
        if (!try_app_state(app)) return;  // nothing is raised before the state exists
        TradeAlert alert;
        alert.title = task_gave_up_title(name);
        alert.body = task_gave_up_body(message);
        alert.topic = "risk";
        alert.urgent = true;
        send_trade_alert(app, alert, notification_text(alert.title, alert.body));
    });
    app.shell().manage(s);
    // The health records, as the test control shows them.
    app.shell().set_health_provider([] {
        Json out = Json::array();
        for (const TaskHealth& h : task_health().all()) {
            Json r = Json::object();
            r["name"] = h.name;
            r["restarts"] = h.restarts;
            r["last_panic_ms"] = h.last_panic_ms ? Json(*h.last_panic_ms) : Json();
            r["last_error"] = h.last_error ? Json(*h.last_error) : Json();
            r["gave_up"] = h.gave_up;
            out.push_back(std::move(r));
        }
        return out;
    });
    // Tasks stop before the application state goes away.
    app.on_exit([&app] {
        if (auto sup = app.shell().try_state<Supervisor>()) sup->stop_all();
    });
    return *app.shell().try_state<Supervisor>();
}

}  // namespace corvane::app
