#include "app/entry/run.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/entry/config.hpp"
#include "app/entry/options.hpp"
#include "app/crash/crash.hpp"
#include "app/startup/setup.hpp"
#include "app/state/app.hpp"
#include "app/windows/windows.hpp"
#include "core/log/log.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/single_instance.hpp"

namespace corvane::app {
namespace {

constexpr const char* kLog = "corvane_desktop_lib";

void say(const std::string& sentence) { std::fprintf(stderr, "corvane: %s\n", sentence.c_str()); }

sigset_t quit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// SIGTERM, SIGINT and SIGHUP (a logout) quit the application cleanly. The signals are blocked in
// every thread and taken by this one.
void watch_quit_signals(App& app) {
    std::thread([&app] {
        sigset_t set = quit_signals();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            LOG_INFO(kLog, "quit requested by signal {}", sig);
            app.request_exit(0);
        }
    }).detach();
}

}  // namespace

int run(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask.
    sigset_t set = quit_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = parse_launch_options(args);
    if (!options) {
        say(options.error().message);
        std::fprintf(stderr,
                     "usage: corvane [--data-dir DIR] [--headless] [--minimized] [--gateway-port N] "
                     "[--bridge-port N]\n");
        return 2;
    }
    auto data_dir = resolve_data_dir(*options);
    if (!data_dir) {
        say(data_dir.error().message);
        return 1;
    }

    shell::ShellOptions shell_options;
    shell_options.data_dir = *data_dir;
    shell_options.gateway_port = options->gateway_port;
    shell_options.headless = options->headless;
    const char* tc = std::getenv("CORVANE_TEST_CONTROL");
    shell_options.test_control = tc != nullptr && std::string_view(tc) == "1";
    shell_options.assets = shell::ui_assets();
    shell_options.companion_at_start = false;  // built at the end of the start-up

    std::unique_ptr<shell::Shell> shell;
    try {
        shell = std::make_unique<shell::Shell>(std::move(shell_options));
    } catch (const std::exception& e) {
        say(e.what());
        return 101;
    }
    App app(*options, *data_dir, std::move(shell));

    // Single instance per data folder: a second start hands over to the first and ends.
    auto runtime_dir = shell::instance_runtime_dir(*data_dir);
    if (runtime_dir == shell::canonical_folder(*data_dir)) {
        std::error_code ec;
        std::filesystem::create_directories(*data_dir, ec);
    }
    auto claim = shell::claim_instance(*data_dir, runtime_dir, [&app] { show_main_window(app); });
    if (!claim && claim.error().code == shell::kInstanceRunning) {
        LOG_ERROR(kLog, "another instance holds the data folder {} but the hand-over failed: {}", data_dir->string(),
                  claim.error().message);
        say(fmt::format("{} is already running on {} but did not answer ({}), so this copy is not starting.",
                        kProductName, data_dir->string(), claim.error().message));
        return 1;
    }
    if (!claim) {
        LOG_ERROR(kLog, "the single-instance lock of {} could not be made: {}", data_dir->string(),
                  claim.error().message);
        say(fmt::format("{} can't start on {}: {}. Check that the folder exists, is a folder and can be written, "
                        "then start the app again.",
                        kProductName, data_dir->string(), claim.error().message));
        return 1;
    }
    if (!claim->guard) return 0;

    watch_quit_signals(app);

    // The shell's callbacks: the window-event handler here; the IPC command handler (guard and
    // dispatcher) at its start-up step.
    app.shell().set_window_event_handler([&app](const shell::WindowEvent& e) { return on_window_event(app, e); });

    if (auto setup = app_setup(app); !setup) {
        if (setup.error().code == kStartFailedCode) {
            // Already shown to the trader with what to do: a plain end, not a crash.
            clear_running_marker();
            app.shell().stop_gateway();
            log::flush_and_stop();
            return 1;
        }
        // Any other failed set-up is a panic: last-panic.txt records it and running.json stays, so
        // the next start reports the unexpected close with this text.
        report_panic(panic_description(fmt::format("Failed to setup app: {}", setup.error().message),
                                       std::source_location::current()));
        app.shell().stop_gateway();
        log::flush_and_stop();
        return 1;
    }

    int status = app.run_event_loop();
    LOG_INFO(kLog, "{} is quitting", kProductName);
    app.shell().stop_gateway();
    // The lines still queued reach the file (bounded to about a second).
    log::flush_and_stop();
    return status;
}

}  // namespace corvane::app
