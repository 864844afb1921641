#pragma once
#include "app/supervise/supervise.hpp"

namespace corvane::app {

class App;

// The application's one supervisor, kept in the shell's managed state; made on first use. Its
// give-up alert goes through send_trade_alert once the application state is managed.
Supervisor& app_supervisor(App& app);

}  // namespace corvane::app
