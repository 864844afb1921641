#pragma once

#include "platform/shell/desktop.hpp"

namespace corvane::app {

// The process entry: command line, data folder, single instance, shell and gateway, the start-up
// sequence, then the event loop until the application quits. Returns the exit status.
// open_desktop, when given and not --headless, puts the windows and the tray on the native
// desktop; where it opens nothing (no display) the browser path stays.
int run(int argc, char** argv, const shell::DesktopOpener& open_desktop = {});

}  // namespace corvane::app
