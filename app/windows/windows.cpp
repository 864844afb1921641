#include "app/windows/windows.hpp"

#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "app/settings/settings_file.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "app/state/companion_state.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "platform/notify/desktop_notify.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::windows";

std::atomic<bool> g_quitting{false};

// To the nearest integer, halves away from zero.
std::int32_t to_logical(double physical, double scale) {
    if (scale <= 0) scale = 1.0;
    return static_cast<std::int32_t>(std::round(physical / scale));
}

}  // namespace

std::string main_window_anchor_json(const MainWindowAnchor& a) {
    return fmt::format(
        R"({{"visible":{},"x":{},"y":{},"w":{},"h":{},"maximized":{},"fullscreen":{},"wa_x":{},"wa_y":{},"wa_w":{},"wa_h":{}}})",
        a.visible, a.x, a.y, a.w, a.h, a.maximized, a.fullscreen, a.wa_x, a.wa_y, a.wa_w, a.wa_h);
}

std::optional<MainWindowAnchor> main_window_anchor(App& app) {
    auto& shell = app.shell();
    auto window = shell.window_state(shell::kMainWindow);
    if (!window) return std::nullopt;
    auto monitor = shell.current_monitor(shell::kMainWindow);
    if (!monitor) monitor = shell.primary_monitor();
    if (!monitor) return std::nullopt;
    MainWindowAnchor a;
    const double s = window->scale_factor;
    a.x = to_logical(window->x, s);
    a.y = to_logical(window->y, s);
    a.w = to_logical(window->width, s);
    a.h = to_logical(window->height, s);
    const double ms = monitor->scale_factor;
    a.wa_x = to_logical(monitor->wa_x, ms);
    a.wa_y = to_logical(monitor->wa_y, ms);
    a.wa_w = to_logical(monitor->wa_width, ms);
    a.wa_h = to_logical(monitor->wa_height, ms);
    a.visible = window->visible && !window->minimized;
    a.maximized = window->maximized;
    a.fullscreen = window->fullscreen;
    return a;
}

void send_companion_anchor(App& app) {
    auto anchor = main_window_anchor(app);
    if (!anchor) return;
    if (auto value = parse_json(main_window_anchor_json(*anchor))) {
        (void)app.shell().emit_to_window(shell::kCompanionWindow, "companion-anchor", *value);
    }
}

std::string background_notice_body() {
    return fmt::format(
        "MetaTrader stays connected and your agents keep working. Open or quit it from the icon in the {}. You "
        "can change this in Settings.",
        "menu bar");
}

int companion_window_size(std::string_view size) {
    if (size == "small") return 112;
    if (size == "large") return 174;
    return 140;
}

void show_companion_window(App& app) {
    send_companion_anchor(app);
    auto state = try_app_state(app);
    if (!state) return;
    settings::CompanionSettings companion;
    {
        auto s = state->settings->lock();
        companion = s->companion;
    }
    auto& shell = app.shell();
    auto main = shell.window_state(shell::kMainWindow);
    const bool main_visible = !main || main->visible;
    bool hide = false;
    if (!companion.enabled) {
        hide = true;
    } else {
        bool active = false;
        if (auto cs = try_companion_state(app)) {
            auto runtime = companion_runtime_lock(*cs);
            active = runtime->talk_open || now_ms() < runtime->shown_until_ms;
        }
        if (active || companion.show_when == "always") {
            hide = false;
        } else {
            hide = main_visible;
        }
    }
    auto window = shell.window_state(shell::kCompanionWindow);
    if (!window) return;
    if (!window->visible && !hide) {
        shell.show_window(shell::kCompanionWindow);
        (void)shell.emit_to_window(shell::kCompanionWindow, "companion-shown", nullptr);
    } else if (window->visible && hide) {
        shell.hide_window(shell::kCompanionWindow);
    }
}

Status create_companion_window(App& app) {
    auto& state = app_state(app);
    int size = 140;
    {
        auto s = state.settings->lock();
        size = companion_window_size(s->companion.size);
    }
    shell::WindowSpec spec;
    spec.title = std::string(kCompanionTitle);
    spec.width = size;
    spec.height = size;
    spec.decorations = false;
    spec.transparent = true;
    spec.resizable = false;
    spec.always_on_top = true;
    spec.all_spaces = true;
    spec.focused = false;
    if (auto built = app.shell().build_window(shell::kCompanionWindow, spec); !built) return built;
    if (auto primary = app.shell().primary_monitor()) {
        const double s = primary->scale_factor;
        const int side = static_cast<int>(std::trunc(size * s));
        const int margin = static_cast<int>(std::trunc(40 * s));
        app.shell().set_window_position(shell::kCompanionWindow, primary->wa_x + primary->wa_width - side - margin,
                                        primary->wa_y + primary->wa_height - side);
    }
    return {};
}

bool on_window_event(App& app, const shell::WindowEvent& event) {
    if (event.label != shell::kMainWindow) return false;
    if (event.kind == "moved" || event.kind == "resized" || event.kind == "focused" || event.kind == "blurred" ||
        event.kind == "scale-factor-changed") {
        send_companion_anchor(app);
        return false;
    }
    if (event.kind != "close-requested" || quitting()) return false;
    auto state = try_app_state(app);
    if (!state) return false;
    bool run_in_background = false;
    bool notice_shown = false;
    {
        auto s = state->settings->lock();
        run_in_background = s->prefs.run_in_background;
        notice_shown = s->prefs.background_notice_shown;
    }
    if (!run_in_background) return false;
    hide_main_window(app);
    if (!notice_shown) {
        std::string body = background_notice_body();
        app.shell().record_notification(std::string(kBackgroundNoticeTitle), body);
        notify::show_desktop_notification(kBackgroundNoticeTitle, body, false);
        auto s = state->settings->lock();
        s->prefs.background_notice_shown = true;
        if (auto saved = settings::save_settings(*s, state->data_dir); !saved) {
            LOG_WARN(kLog, "the background notice was shown but the settings were not written: {}",
                     saved.error().message);
        }
    }
    return true;
}

bool quitting() { return g_quitting.load(); }

void quit_application(App& app) {
    g_quitting = true;
    LOG_INFO("corvane_desktop_lib", "Quit from the tray menu");
    app.request_exit(0);
}

}  // namespace corvane::app
