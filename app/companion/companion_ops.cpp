#include "app/companion/companion_ops.hpp"

#include "app/settings/settings_file.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "app/state/companion_state.hpp"
#include "app/windows/windows.hpp"
#include "core/log/log.hpp"
#include "core/settings/sections.hpp"

namespace corvane::app {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::companion";

}  // namespace

void announce_companion_settings(App& app, const settings::CompanionSettings& companion) {
    (void)app.shell().emit_to_window("companion", "companion-settings", settings::companion_settings_to_value(companion));
}

Status companion_talk_open(App& app) {
    auto state = try_app_state(app);
    if (!state) return fail("the application is still starting");
    std::optional<settings::CompanionSettings> switched_on;
    {
        auto s = state->settings->lock();
        if (!s->companion.enabled) {
            s->companion.enabled = true;
            if (auto saved = settings::save_settings(*s, state->data_dir); !saved) {
                LOG_ERROR(kLog, "the companion is on but the settings were not written: {}", saved.error().message);
            }
            switched_on = s->companion;
        }
    }
    if (switched_on) announce_companion_settings(app, *switched_on);
    if (auto companion = try_companion_state(app)) {
        companion_runtime_lock(*companion)->talk_open = true;
    }
    show_companion_window(app);
    (void)app.shell().emit_to_window("companion", "companion-talk", nullptr);
    return {};
}

void companion_preview(App& app) {
    if (app.shell().window_exists("companion")) app.shell().show_window("companion");
}

void stop_companion_skills(App& app) {
    auto state = try_app_state(app);
    if (!state) return;
    {
        auto s = state->settings->lock();
        s->companion.skills.enabled = false;
        if (auto saved = settings::save_settings(*s, state->data_dir); !saved) {
            LOG_WARN(kLog, "companion skill setting not saved: {}", saved.error().message);
        }
    }
    (void)app.shell().emit_to_window("main", "companion-skills-changed", nullptr);
}

}  // namespace corvane::app
