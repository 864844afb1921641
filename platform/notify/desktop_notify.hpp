#pragma once
#include <string_view>

namespace corvane::notify {

// Whether a desktop session is there to show notifications (a display or a session bus).
bool desktop_session_available();

// Shows a desktop notification through notify-send (argument list, never a shell string) when a
// desktop session exists; waits for the tool to exit. Every failure is ignored.
void show_desktop_notification(std::string_view title, std::string_view body, bool urgent);

}  // namespace corvane::notify
