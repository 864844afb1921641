#pragma once
#include "core/result/result.hpp"

namespace corvane::app {

class App;

// The start-up sequence, run once on the main thread before the event loop serves anything. An
// error ends the process ("Failed to setup app: {}").
Status app_setup(App& app);

}  // namespace corvane::app
