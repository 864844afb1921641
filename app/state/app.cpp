#include "app/state/app.hpp"

#include "app/windows/windows.hpp"

namespace corvane::app {

App::App(LaunchOptions options, std::filesystem::path data_dir, std::unique_ptr<shell::Shell> shell)
    : options_(std::move(options)), data_dir_(std::move(data_dir)), shell_(std::move(shell)) {}

App::~App() = default;

void App::request_exit(int status) {
    {
        std::lock_guard lock(mutex_);
        if (exit_) return;
        exit_ = true;
        status_ = status;
    }
    cv_.notify_all();
}

bool App::exit_requested() const {
    std::lock_guard lock(mutex_);
    return exit_;
}

int App::run_event_loop() {
    std::vector<std::function<void()>> callbacks;
    int status = 0;
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return exit_; });
        status = status_;
        callbacks.swap(exit_callbacks_);
    }
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) (*it)();
    return status;
}

void App::on_exit(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    exit_callbacks_.push_back(std::move(fn));
}

void show_main_window(App& app) {
    auto& shell = app.shell();
    shell.set_activation_policy(shell::ActivationPolicy::Regular);
    if (shell.window_exists(shell::kMainWindow)) {
        shell.show_window(shell::kMainWindow);
        shell.unminimize_window(shell::kMainWindow);
        shell.focus_window(shell::kMainWindow);
    }
    show_companion_window(app);
}

void hide_main_window(App& app) {
    auto& shell = app.shell();
    if (shell.window_exists(shell::kMainWindow)) shell.hide_window(shell::kMainWindow);
    shell.set_activation_policy(shell::ActivationPolicy::Accessory);
    show_companion_window(app);
}

}  // namespace corvane::app
