#pragma once
// The native desktop on Linux: GTK 3 windows holding WebKitGTK views, and a StatusNotifierItem
// (Ayatana AppIndicator) for the tray. The toolkit headers stay inside gtk_desktop.cpp.
#include <memory>

#include "platform/shell/desktop.hpp"

namespace corvane::shell {

// Initialises GTK on the calling thread (which must then run the desktop's loop). Nothing when no
// display can be opened.
std::unique_ptr<Desktop> open_gtk_desktop(const DesktopOptions& options);

}  // namespace corvane::shell
