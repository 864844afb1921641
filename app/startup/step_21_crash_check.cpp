#include <cstdlib>
#include <thread>

#include "app/alerts/trade_alert.hpp"
#include "app/crash/crash.hpp"
#include "app/startup/steps.hpp"
#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "core/log/log.hpp"

namespace corvane::app::startup {
namespace {

// Seconds before the check reports; CORVANE_CRASH_CHECK_DELAY_MS shortens it for tests.
std::chrono::milliseconds crash_check_delay() {
    if (const char* v = std::getenv("CORVANE_CRASH_CHECK_DELAY_MS")) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == 0 && ms >= 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(60);
}

}  // namespace

// The one-off check of how the previous run ended, unsupervised; nobody waits for it.
Status step_21_crash_check(SetupContext& cx) {
    auto unexpected = cx.unexpected;
    App* app = &cx.app;
    auto delay = crash_check_delay();
    auto stop = std::make_shared<std::stop_source>();
    std::jthread check([app, unexpected, delay, stop] {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        if (cv.wait_for(lock, stop->get_token(), delay, [] { return false; }) || stop->stop_requested()) return;
        if (!unexpected) return;
        LOG_WARN("corvane_desktop_lib::crash", "the app closed unexpectedly last time (started {})",
                 unexpected->started_ms);
        TradeAlert alert;
        alert.title = std::string(kUnexpectedCloseTitle);
        alert.body = unexpected_close_text(*unexpected);
        alert.topic = "risk";
        alert.urgent = true;
        send_trade_alert(*app, alert, notification_text(alert.title, alert.body));
        // The start-with-the-computer offer needs auto mode (desk settings) and the login item;
        // both come with their own subsystems.
    });
    // The check ends with the application: the exit callback cancels a pending wait.
    auto holder = std::make_shared<std::jthread>(std::move(check));
    cx.app.on_exit([holder, stop] {
        stop->request_stop();
        if (holder->joinable()) holder->join();
    });
    return {};
}

}  // namespace corvane::app::startup
