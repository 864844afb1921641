#pragma once

namespace corvane::app {

// The process entry: command line, data folder, single instance, shell and gateway, the start-up
// sequence, then the event loop until the application quits. Returns the exit status.
int run(int argc, char** argv);

}  // namespace corvane::app
