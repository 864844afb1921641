#include "app/state/app_state.hpp"

#include <stdexcept>

#include "app/state/app.hpp"

namespace corvane::app {

SharedText make_shared_text(std::string type_name) {
    return std::make_shared<sync::RecoveringMutex<std::optional<std::string>>>(std::move(type_name));
}

BridgeStatus make_bridge_status() {
    return BridgeStatus{make_shared_text("std::optional<std::string>"),
                        std::make_shared<std::atomic<std::uint16_t>>(0)};
}

std::shared_ptr<AppState> try_app_state(const App& app) { return app.shell().try_state<AppState>(); }

AppState& app_state(const App& app) {
    auto s = try_app_state(app);
    if (!s) throw std::logic_error("state() called before manage() for corvane_desktop_lib::AppState");
    return *s;
}

SettingsMutex::Guard settings_lock(const App& app, const std::source_location& where) {
    return app_state(app).settings->lock(where);
}

Status emit_event(const App& app, std::string_view name, const Json& payload) {
    return app.shell().emit_event(name, payload);
}

Status emit_to_window(const App& app, std::string_view label, std::string_view name) {
    return app.shell().emit_to_window(label, name, nullptr);
}

}  // namespace corvane::app
