#pragma once
// The application's two windows: the main window's close-to-menu-bar handling with its one-time
// notice, the companion window (created at the end of start-up, shown by a rule that follows the
// companion settings, its own activity and the main window's visibility), and where the main
// window is on screen for the companion.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result/result.hpp"

namespace corvane::shell {
struct WindowEvent;
}

namespace corvane::app {

class App;

inline constexpr std::string_view kBackgroundNoticeTitle = "Orrelby Corvane is still running";
inline constexpr std::string_view kCompanionTitle = "Tobble";

// Where the main window is, in logical pixels.
struct MainWindowAnchor {
    bool visible = false;
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
    bool fullscreen = false;
    std::int32_t wa_x = 0, wa_y = 0, wa_w = 0, wa_h = 0;
    bool operator==(const MainWindowAnchor&) const = default;
};
// One compact object, keys in field order.
std::string main_window_anchor_json(const MainWindowAnchor& a);
std::optional<MainWindowAnchor> main_window_anchor(App& app);
// Emits "companion-anchor" to the window "companion" when there is an anchor.
void send_companion_anchor(App& app);

// The body of the background notice ("menu bar" in place of {}).
std::string background_notice_body();

// The companion window's square size for the section's `size`: 112, 140 or 174.
int companion_window_size(std::string_view size);

// The companion window rule: the anchor, then show or hide "companion".
void show_companion_window(App& app);
// Builds "companion" (size from the settings, placed at the bottom-right of the primary work area).
Status create_companion_window(App& app);

// The window-event handler: a close request of "main" becomes a hide while run_in_background is on
// (with the notice the first time); moves, resizes and focus changes of "main" send the anchor.
// Returns true when the close is prevented.
bool on_window_event(App& app, const shell::WindowEvent& event);

// The process-wide quitting flag, and the quit itself: raise the flag, log "Quit from the tray
// menu", end the event loop with status 0.
bool quitting();
void quit_application(App& app);

}  // namespace corvane::app
