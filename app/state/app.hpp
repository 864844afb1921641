#pragma once
// The application handle: what every command, task and window handler is given. It reaches the
// shell (windows, events, managed state) and ends the event loop.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/entry/options.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {

class App {
public:
    App(LaunchOptions options, std::filesystem::path data_dir, std::unique_ptr<shell::Shell> shell);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    shell::Shell& shell() const { return *shell_; }
    const LaunchOptions& options() const { return options_; }
    // The data folder (also the local data folder on Linux).
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // Ends the event loop with this exit status. Safe from any thread and from a signal-waiting
    // thread; only the first request counts.
    void request_exit(int status = 0);
    bool exit_requested() const;

    // Runs on the main thread until request_exit, then runs the exit callbacks (last registered
    // first) and returns the status.
    int run_event_loop();

    // The exit event: called on the main thread when the event loop ends.
    void on_exit(std::function<void()> fn);

private:
    LaunchOptions options_;
    std::filesystem::path data_dir_;
    std::unique_ptr<shell::Shell> shell_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool exit_ = false;
    int status_ = 0;
    std::vector<std::function<void()>> exit_callbacks_;
};

// Brings the application forward: regular activation policy, then the window "main" shown,
// un-minimised and focused (a missing window is skipped), then the companion window rule.
void show_main_window(App& app);

// Hides the window "main", switches to the accessory activation policy (menu bar only), then
// applies the companion window rule.
void hide_main_window(App& app);

}  // namespace corvane::app
