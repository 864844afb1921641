#include "app/tray/tray.hpp"

#include <mutex>

#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "app/commands/engine_commands.hpp"
#include "app/companion/companion_ops.hpp"
#include "app/settings/settings_file.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "app/supervise/supervise.hpp"
#include "app/windows/windows.hpp"
#include "core/log/log.hpp"
#include "engine/state/day_state.hpp"
#include "engine/status/status.hpp"
#include "platform/notify/desktop_notify.hpp"
#include "core/settings/sections.hpp"

namespace corvane::app {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::tray";

// Menu order, top to bottom; "" is a separator.
constexpr std::string_view kMenuOrder[] = {"open", "companion", "talk", "tour", "stop_skills", "",
                                           "status", "halt", "", "quit"};

std::vector<TrayItem> initial_items() {
    return {
        {"open", "Open Orrelby Corvane", true},
        {"status", "MetaTrader: starting\u2026", false},
        {"halt", "Halt trading", true},
        {"companion", "Show companion", true},
        {"talk", "Talk to companion\u2026", true},
        {"tour", "Take the tour\u2026", true},
        {"stop_skills", "Stop companion actions", true},
        {"quit", "Quit Orrelby Corvane", true},
    };
}

commands::EngineContext engine_context(const std::shared_ptr<AppState>& state) {
    commands::EngineContext c;
    c.engine = state->engine;
    c.with_settings = [state](const std::function<void(settings::Settings&)>& fn) {
        auto guard = state->settings->lock();
        fn(*guard);
    };
    c.save = [dir = state->data_dir](const settings::Settings& s) { return settings::save_settings(s, dir); };
    return c;
}

// Halting or resuming from the tray: from what the halt label shows (the engine's current limits),
// always through the engine's one halt operation, so it never depends on the stored limits.
void toggle_halt(App& app) {
    auto state = try_app_state(app);
    if (!state || !state->engine) return;
    const bool halted = !engine::engine_risk_limits(*state->engine).trading_halted;
    std::string not_saved;
    auto done = commands::set_trading_halted(engine_context(state), halted, &not_saved);
    if (done) {
        LOG_WARN(kLog, "Trading {} from the tray menu", halted ? "halted" : "resumed");
        if (!not_saved.empty()) tell_settings_not_saved(app, "Trading is halted", not_saved);
    } else {
        // A resume that can't be saved is not made: trading stays halted, and the trader is told.
        LOG_ERROR(kLog, "Trading stays halted: the settings were not written: {}", done.error().message);
        std::string body = fmt::format(
            "Trading stays halted: settings.json couldn't be written ({}). Free some disk space, then resume again.",
            done.error().message);
        app.shell().record_notification(std::string(kSettingsNotSavedTitle), body);
        notify::show_desktop_notification(kSettingsNotSavedTitle, body, false);
    }
    tray_status_refresh(app);
}

// The companion on or off from the tray.
void toggle_companion(App& app) {
    auto state = try_app_state(app);
    if (!state) {
        (void)app_state(app);
        return;
    }
    settings::CompanionSettings companion;
    Status saved;
    {
        auto s = state->settings->lock();
        s->companion.enabled = !s->companion.enabled;
        saved = settings::save_settings(*s, state->data_dir);
        companion = s->companion;
    }
    if (!saved) {
        tell_settings_not_saved(app, companion.enabled ? "The companion is on" : "The companion is off",
                                saved.error().message);
    }
    announce_companion_settings(app, companion);
    if (companion.enabled) {
        companion_preview(app);
    } else {
        show_companion_window(app);
    }
}

}  // namespace

void tell_settings_not_saved(App& app, std::string_view what, std::string_view error) {
    LOG_ERROR(kLog, "{} but the settings were not written: {}", what, error);
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    std::string body = fmt::format(
        "{} for now, but settings.json couldn't be written ({}). The change is lost when the app restarts "
        "unless a later change can be saved.",
        what, error);
    app.shell().record_notification(std::string(kSettingsNotSavedTitle), body);
    notify::show_desktop_notification(kSettingsNotSavedTitle, body, false);
}

TrayIcon::TrayIcon(App& app) : app_(app), tooltip_(kTrayTitle), items_(initial_items()) {}

void TrayIcon::set_tooltip(std::string tooltip) {
    std::lock_guard lock(mutex_);
    if (tooltip_ == tooltip) return;
    tooltip_ = std::move(tooltip);
    publish_locked();
}

void TrayIcon::set_label(std::string_view id, std::string label) {
    std::lock_guard lock(mutex_);
    for (auto& item : items_) {
        if (item.id != id) continue;
        if (item.label == label) return;
        item.label = std::move(label);
        publish_locked();
        return;
    }
}

std::string TrayIcon::tooltip() const {
    std::lock_guard lock(mutex_);
    return tooltip_;
}

std::optional<std::string> TrayIcon::label(std::string_view id) const {
    std::lock_guard lock(mutex_);
    for (const auto& item : items_) {
        if (item.id == id) return item.label;
    }
    return std::nullopt;
}

Json TrayIcon::to_value() const {
    std::lock_guard lock(mutex_);
    return view_locked();
}

void TrayIcon::publish() const {
    std::lock_guard lock(mutex_);
    publish_locked();
}

Json TrayIcon::view_locked() const {
    Json out = Json::object();
    out["id"] = "main";
    out["tooltip"] = tooltip_;
    out["menu_on_left_click"] = true;
    Json menu = Json::array();
    for (std::string_view id : kMenuOrder) {
        Json entry = Json::object();
        if (id.empty()) {
            entry["separator"] = true;
        } else {
            for (const auto& item : items_) {
                if (item.id != id) continue;
                entry["id"] = item.id;
                entry["label"] = item.label;
                entry["enabled"] = item.enabled;
            }
        }
        menu.push_back(std::move(entry));
    }
    out["menu"] = std::move(menu);
    return out;
}

// The shell is told under the icon's lock, so two changes never reach it out of order.
void TrayIcon::publish_locked() const { app_.shell().set_tray_state(view_locked()); }

std::string companion_name(std::string_view character) {
    if (character == "bear") return "Tobble Bear";
    if (character == "bull") return "Tobble Bull";
    return "Tobble";
}

TrayStatusText tray_status_text(const TrayStatusInput& in) {
    std::string label = in.ea_online ? "MetaTrader connected" : "MetaTrader offline";
    std::string today;
    if (in.start_equity && in.equity && *in.start_equity > 0) {
        double p = (*in.equity - *in.start_equity) / *in.start_equity * 100.0;
        today = fmt::format(" \u00b7 {:+.2f}% today", p);
    }
    std::string warning;
    if (in.trading_halted) {
        warning = "\nTrading halted";
    } else if (in.loss_halted) {
        warning = "\nDaily loss limit hit";
    }
    TrayStatusText out;
    out.tooltip = fmt::format("{}\n{}{}{}", kTrayTitle, label, today, warning);
    out.status_label = label + today;
    out.halt_label = in.trading_halted ? "Resume trading" : "Halt trading";
    out.companion_label = (in.companion_enabled ? "Hide " : "Show ") + companion_name(in.character);
    return out;
}

Status build_tray(App& app) {
    auto icon = std::make_shared<TrayIcon>(app);
    app.shell().manage(icon);
    icon->publish();
    app.shell().set_tray_event_handler([&app](const Json& event) {
        if (!event.is_object()) return;
        auto text = [&](const char* key) -> std::string {
            auto it = event.find(key);
            return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        if (text("kind") == "menu") {
            on_tray_menu_event(app, text("id"));
        } else if (text("kind") == "icon") {
            on_tray_icon_event(app, event);
        }
    });
    app.shell().manage(std::make_shared<TrayItems>(TrayItems{icon}));
    return {};
}

void on_tray_menu_event(App& app, std::string_view id) {
    if (id == "open") {
        show_main_window(app);
    } else if (id == "halt") {
        toggle_halt(app);
    } else if (id == "companion") {
        toggle_companion(app);
        tray_status_refresh(app);
    } else if (id == "talk") {
        (void)companion_talk_open(app);
        tray_status_refresh(app);
    } else if (id == "tour") {
        if (companion_talk_open(app)) {
            (void)app.shell().emit_to_window("companion", "companion-tour", Json("full"));
        }
        tray_status_refresh(app);
    } else if (id == "stop_skills") {
        stop_companion_skills(app);
    } else if (id == "quit") {
        quit_application(app);
    }
}

void on_tray_icon_event(App& app, const Json& event) {
    auto text = [&](const char* key) -> std::string {
        auto it = event.find(key);
        return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("event") == "click" && text("button") == "left" && text("button_state") == "up") {
        show_main_window(app);
    }
}

void tray_status_refresh(App& app) {
    // One refresh at a time: the status task's refresh must not write what it read before a menu
    // action's own refresh.
    static std::mutex refreshing;
    std::lock_guard hold(refreshing);
    auto state = try_app_state(app);
    if (!state) {
        (void)app_state(app);  // the state is required: raises its panic message
        return;
    }
    TrayStatusInput in;
    if (state->engine) {
        engine::EngineStatus status = engine::engine_status(*state->engine);
        in.ea_online = status.ea_online;
        if (status.day) {
            in.start_equity = status.day->start_equity;
            in.equity = status.day->equity;
            in.loss_halted = status.day->loss_halted;
        }
        in.trading_halted = status.limits.trading_halted;
    }
    auto icon = app.shell().try_state<TrayIcon>();
    auto items = app.shell().try_state<TrayItems>();
    if (!items) {
        if (icon) icon->set_tooltip(tray_status_text(in).tooltip);
        return;
    }
    {
        auto settings = state->settings->lock();
        in.companion_enabled = settings->companion.enabled;
        in.character = settings->companion.character;
    }
    TrayStatusText text = tray_status_text(in);
    if (icon) icon->set_tooltip(text.tooltip);
    items->icon->set_label("status", text.status_label);
    items->icon->set_label("halt", text.halt_label);
    items->icon->set_label("companion", text.companion_label);
}

void tray_status_task(App& app, TaskContext& task) {
    do {
        tray_status_refresh(app);
    } while (task.sleep_for(kTrayRefresh));
}

}  // namespace corvane::app
