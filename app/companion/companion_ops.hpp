#pragma once
// The companion operations the tray and the windows use: announcing the companion settings to its
// window, opening its talk, showing it, and stopping its actions. The companion's own reactions,
// loop and talk come with the companion subsystem.
#include "core/result/result.hpp"

namespace corvane::settings {
struct CompanionSettings;
}

namespace corvane::app {

class App;

// "companion-settings" with the section's JSON form, to the window "companion" only.
void announce_companion_settings(App& app, const settings::CompanionSettings& companion);

// Switches the companion on when it was off (settings written and announced), marks its talk open,
// applies the companion window rule and sends "companion-talk" to the window "companion".
Status companion_talk_open(App& app);

// Shows the window "companion". (The greeting of the companion comes with the companion's talk.)
void companion_preview(App& app);

// Switches companion actions off in the settings (a failed write is logged as "companion skill
// setting not saved: {}") and tells the window "main" with "companion-skills-changed".
void stop_companion_skills(App& app);

}  // namespace corvane::app
