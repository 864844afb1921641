#include "app/entry/run.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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
#include "platform/opener/opener.hpp"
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
// every thread the application starts; a thread that a library started before main may still take
// one, so the handler only writes the signal's number to a pipe, which this thread reads.
int g_quit_pipe[2] = {-1, -1};

void on_quit_signal(int sig) {
    const int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    (void)!::write(g_quit_pipe[1], &b, 1);
    errno = saved;
}

void catch_quit_signals() {
    if (::pipe2(g_quit_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void watch_quit_signals(App& app) {
    std::thread([&app] {
        sigset_t set = quit_signals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        for (;;) {
            unsigned char sig = 0;
            ssize_t n = ::read(g_quit_pipe[0], &sig, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1) return;
            LOG_INFO(kLog, "quit requested by signal {}", static_cast<int>(sig));
            app.request_exit(0);
        }
    }).detach();
}

}  // namespace

int run(int argc, char** argv, const shell::DesktopOpener& open_desktop) {
    // Before any thread exists, so that every thread inherits the mask.
    sigset_t set = quit_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    catch_quit_signals();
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
    // Without a desktop a shown file is only recorded (the test control lists it).
    opener::set_record_only(options->headless);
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

    // Real windows and a tray icon where a display can be opened (the toolkit then lives on this
    // thread); otherwise the pages go to the browser.
    std::shared_ptr<shell::Desktop> desktop;
    if (!options->headless && open_desktop) {
        shell::DesktopOptions desktop_options;
        desktop_options.data_dir = *data_dir;
        const char* gpu = std::getenv("CORVANE_WEBVIEW_ACCELERATION");
        desktop_options.hardware_acceleration = gpu != nullptr && std::string_view(gpu) == "1";
        for (const auto& asset : shell::ui_assets()) {
            if (asset.path == "/brand/icon.svg") desktop_options.icon_svg = std::string(asset.bytes);
        }
        desktop = open_desktop(desktop_options);
        if (desktop) {
            app.shell().use_desktop(desktop);
        } else {
            LOG_INFO(kLog, "no display to open: the windows open in the browser");
        }
    }

    // The shell's callbacks: the window-event handler here; the IPC command handler (guard and
    // dispatcher) at its start-up step. A native main window closed for good (run_in_background
    // off) ends the application: nothing else would bring it back.
    const bool native = desktop != nullptr;
    app.shell().set_window_event_handler([&app, native](const shell::WindowEvent& e) {
        bool prevented = on_window_event(app, e);
        if (native && !prevented && e.kind == "close-requested" && e.label == shell::kMainWindow) {
            LOG_INFO(kLog, "the main window was closed");
            app.request_exit(0);
        }
        return prevented;
    });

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

    int status = 0;
    if (desktop) {
        // The toolkit's loop runs here; the application's own loop waits on another thread and,
        // once its exit callbacks have run, ends the toolkit's.
        std::thread waiter([&] {
            status = app.run_event_loop();
            desktop->quit();
        });
        desktop->run();
        waiter.join();
    } else {
        status = app.run_event_loop();
    }
    LOG_INFO(kLog, "{} is quitting", kProductName);
    app.shell().stop_gateway();
    // The lines still queued reach the file (bounded to about a second).
    log::flush_and_stop();
    return status;
}

}  // namespace corvane::app
