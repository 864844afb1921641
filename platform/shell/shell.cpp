#include "platform/shell/shell.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log/log.hpp"
#include "platform/shell/desktop.hpp"
#include "platform/shell/event_queue.hpp"
#include "platform/shell/gateway.hpp"

extern char** environ;

namespace corvane::shell {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::shell";

std::string random_token() {
    std::array<unsigned char, 32> bytes{};
    if (getentropy(bytes.data(), bytes.size()) != 0) {
        throw std::runtime_error(fmt::format("the system's entropy source failed: {}", std::strerror(errno)));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Equal-length comparison whose time does not depend on where the texts differ.
bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool desktop_session() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

// An argument list, never a shell string.
void open_with_desktop_opener(const std::string& url) {
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    // The opener (and the browser it may start) must not inherit the gateway's sockets or the
    // instance lock.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        LOG_WARN(kLog, "could not open a window with xdg-open: {}", std::strerror(rc));
        return;
    }
    // Reap it without blocking the caller.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

namespace {

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
    auto tmp = path;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("could not write {}: {}", path.string(), std::strerror(errno)));
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(fmt::format("could not write {}: {}", path.string(), std::strerror(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(fmt::format("could not write {}: {}", path.string(), std::strerror(e)));
    }
    return {};
}

struct Window {
    std::string label;
    std::string token;
    std::string fragment;  // "#token=T" or "#companion&token=T"
    bool exists = true;
    WindowState state;
    WindowSpec spec;
    std::vector<std::shared_ptr<EventSink>> streams;
};

}  // namespace

std::string sse_frame(std::string_view name, std::string_view json_text) {
    std::string out;
    out.reserve(name.size() + json_text.size() + 16);
    out.append("event: ").append(name).append("\ndata: ").append(json_text).append("\n\n");
    return out;
}

bool valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

struct Shell::Impl {
    ShellOptions options;

    mutable std::mutex windows_mutex;  // windows, policy, options.monitors, desktop
    std::vector<Window> windows;
    std::shared_ptr<Desktop> desktop;
    ActivationPolicy policy = ActivationPolicy::Regular;

    mutable std::mutex handlers_mutex;  // handlers, listeners, records
    std::shared_ptr<const CommandHandler> command_handler;
    std::shared_ptr<const WindowEventHandler> window_handler;
    std::shared_ptr<const TrayEventHandler> tray_handler;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::shared_ptr<const Listener>>>> listeners;
    std::uint64_t next_listener = 1;
    Json tray_state;  // null until the tray publishes
    std::vector<Json> notifications;
    std::function<Json()> health_provider;
    std::map<std::string, std::shared_ptr<const Shell::TestAction>, std::less<>> test_actions;

    mutable std::mutex managed_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> managed;

    std::mutex gateway_mutex;
    std::unique_ptr<Gateway> gateway;
    std::atomic<std::uint16_t> port{0};
    bool wrote_gateway_json = false;

    Window* find(std::string_view label) {
        for (auto& w : windows) {
            if (w.label == label) return &w;
        }
        return nullptr;
    }
    const Window* find(std::string_view label) const {
        for (auto& w : windows) {
            if (w.label == label) return &w;
        }
        return nullptr;
    }

    std::string url() const { return fmt::format("http://127.0.0.1:{}/", port.load()); }

    std::shared_ptr<Desktop> native() const {
        std::lock_guard lock(windows_mutex);
        return desktop;
    }

    // The window's position; it takes the scale factor of the monitor it moved to. Under windows_mutex.
    void place(Window& w, int x, int y) {
        w.state.x = x;
        w.state.y = y;
        const int cx = x + w.state.width / 2, cy = y + w.state.height / 2;
        for (const auto& m : options.monitors) {
            if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) w.state.scale_factor = m.scale_factor;
        }
    }

    // The main window centred in the primary work area. Under windows_mutex.
    void centre_main(Window& main) {
        const Monitor primary = options.monitors.empty() ? Monitor{} : options.monitors.front();
        main.state.scale_factor = primary.scale_factor;
        main.state.width = static_cast<int>(main.spec.width * primary.scale_factor);
        main.state.height = static_cast<int>(main.spec.height * primary.scale_factor);
        main.state.x = primary.wa_x + std::max(0, (primary.wa_width - main.state.width) / 2);
        main.state.y = primary.wa_y + std::max(0, (primary.wa_height - main.state.height) / 2);
    }
};

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const Monitor primary = impl_->options.monitors.empty() ? Monitor{} : impl_->options.monitors.front();
    Window main;
    main.label = std::string(kMainWindow);
    main.spec.title = "Orrelby Corvane";
    main.spec.width = 1280;
    main.spec.height = 840;
    main.spec.min_width = 960;
    main.spec.min_height = 640;
    impl_->centre_main(main);
    main.token = random_token();
    main.fragment = "#token=" + main.token;
    Window companion;
    companion.label = std::string(kCompanionWindow);
    companion.token = random_token();
    companion.fragment = "#companion&token=" + companion.token;
    companion.state.scale_factor = primary.scale_factor;
    companion.exists = impl_->options.companion_at_start;
    impl_->windows.push_back(std::move(main));
    impl_->windows.push_back(std::move(companion));
}

Shell::~Shell() { stop_gateway(); }

const ShellOptions& Shell::options() const { return impl_->options; }

void Shell::use_desktop(std::shared_ptr<Desktop> desktop) {
    if (!desktop) return;
    desktop->attach(this);
    WindowSpec spec;
    int x = 0, y = 0;
    {
        std::lock_guard lock(impl_->windows_mutex);
        auto monitors = desktop->monitors();
        if (!monitors.empty()) impl_->options.monitors = std::move(monitors);
        impl_->desktop = desktop;
        Window* main = impl_->find(kMainWindow);
        impl_->centre_main(*main);
        spec = main->spec;
        x = main->state.x;
        y = main->state.y;
    }
    desktop->build_window(std::string(kMainWindow), spec, x, y);
}

std::shared_ptr<Desktop> Shell::desktop() const { return impl_->native(); }

Status Shell::start_gateway() {
    std::lock_guard lock(impl_->gateway_mutex);
    if (impl_->gateway) return {};
    auto gw = shell::start_gateway(*this, impl_->options.gateway_port);
    if (!gw) return std::unexpected(gw.error());
    impl_->port = (*gw)->port();
    impl_->gateway = std::move(*gw);

    Json doc = Json::object();
    doc["url"] = impl_->url();
    doc["pid"] = static_cast<std::int64_t>(::getpid());
    doc["windows"] = Json::object();
    for (const auto& w : impl_->windows) doc["windows"][w.label] = impl_->url() + w.fragment;
    if (!impl_->options.data_dir.empty()) {
        auto written = write_private_file(impl_->options.data_dir / "gateway.json", to_json_pretty(doc));
        if (!written) {
            impl_->gateway->stop();
            impl_->gateway.reset();
            impl_->port = 0;
            return written;
        }
        impl_->wrote_gateway_json = true;
    }
    LOG_INFO(kLog, "gateway listening on {}", impl_->url());
    return {};
}

void Shell::stop_gateway() {
    std::unique_ptr<Gateway> gw;
    {
        std::lock_guard lock(impl_->gateway_mutex);
        gw = std::move(impl_->gateway);
        if (impl_->wrote_gateway_json) {
            std::error_code ec;
            std::filesystem::remove(impl_->options.data_dir / "gateway.json", ec);
            impl_->wrote_gateway_json = false;
        }
    }
    if (gw) gw->stop();
}

std::uint16_t Shell::port() const { return impl_->port.load(); }

std::string Shell::url() const { return impl_->url(); }

std::string Shell::window_url(std::string_view label) const {
    std::lock_guard lock(impl_->windows_mutex);
    const Window* w = impl_->find(label);
    if (!w) return {};
    return impl_->url() + w->fragment;
}

std::optional<std::string> Shell::window_label_for_token(std::string_view token) const {
    std::lock_guard lock(impl_->windows_mutex);
    std::optional<std::string> found;
    // Every token is compared, so the time taken does not tell which one matched.
    for (const auto& w : impl_->windows) {
        if (same_token(token, w.token) && !found) found = w.label;
    }
    return found;
}

void Shell::set_command_handler(CommandHandler handler) {
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->command_handler = std::make_shared<const CommandHandler>(std::move(handler));
}

void Shell::invoke(Invocation invocation, Reply reply) const {
    std::shared_ptr<const CommandHandler> handler;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        handler = impl_->command_handler;
    }
    if (!handler || !*handler) {
        std::string name = invocation.command;
        reply(fail_code(kCommandNotFound, fmt::format("Command {} not found", name)));
        return;
    }
    (*handler)(std::move(invocation), std::move(reply));
}

Status Shell::emit_event(std::string_view name, const Json& payload) {
    return emit_event_text(name, to_json(payload), payload);
}

Status Shell::emit_event_text(std::string_view name, std::string_view payload_text, const Json& payload) {
    if (!valid_event_name(name)) return fail(fmt::format("invalid event name `{}`", name));
    std::string frame = sse_frame(name, std::string(payload_text));
    {
        std::lock_guard lock(impl_->windows_mutex);
        for (auto& w : impl_->windows) {
            for (auto& s : w.streams) s->push(frame);
        }
    }
    std::vector<std::shared_ptr<const Listener>> targets;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        auto it = impl_->listeners.find(std::string(name));
        if (it != impl_->listeners.end()) {
            for (auto& [id, fn] : it->second) targets.push_back(fn);
        }
    }
    for (auto& fn : targets) (*fn)(payload);
    return {};
}

Status Shell::emit_to_window(std::string_view label, std::string_view name, const Json& payload) {
    if (!valid_event_name(name)) return fail(fmt::format("invalid event name `{}`", name));
    std::string frame = sse_frame(name, to_json(payload));
    std::lock_guard lock(impl_->windows_mutex);
    Window* w = impl_->find(label);
    if (!w || !w->exists) return {};
    for (auto& s : w->streams) s->push(frame);
    return {};
}

std::uint64_t Shell::listen(std::string name, Listener listener) {
    std::lock_guard lock(impl_->handlers_mutex);
    auto id = impl_->next_listener++;
    impl_->listeners[std::move(name)].emplace_back(id, std::make_shared<const Listener>(std::move(listener)));
    return id;
}

void Shell::unlisten(std::uint64_t id) {
    std::lock_guard lock(impl_->handlers_mutex);
    for (auto& [name, list] : impl_->listeners) {
        std::erase_if(list, [id](const auto& e) { return e.first == id; });
    }
}

bool Shell::window_exists(std::string_view label) const {
    std::lock_guard lock(impl_->windows_mutex);
    const Window* w = impl_->find(label);
    return w && w->exists;
}

std::optional<WindowState> Shell::window_state(std::string_view label) const {
    std::lock_guard lock(impl_->windows_mutex);
    const Window* w = impl_->find(label);
    if (!w || !w->exists) return std::nullopt;
    WindowState s = w->state;
    s.connections = static_cast<int>(w->streams.size());
    return s;
}

void Shell::show_window(std::string_view label) {
    std::string to_open;
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        w->state.visible = true;
        native = impl_->desktop;
        if (native) {
            if (impl_->port.load() != 0) {
                w->state.opened = true;
                to_open = impl_->url() + w->fragment;
            }
        } else if (!w->state.opened && !impl_->options.headless && impl_->port.load() != 0 && desktop_session()) {
            w->state.opened = true;
            to_open = impl_->url() + w->fragment;
        }
    }
    if (native) {
        native->show_window(std::string(label), to_open, false);
    } else if (!to_open.empty()) {
        open_with_desktop_opener(to_open);
    }
}

void Shell::hide_window(std::string_view label) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        w->state.visible = false;
        w->state.focused = false;
        native = impl_->desktop;
    }
    if (native) native->hide_window(std::string(label));
}

void Shell::minimize_window(std::string_view label) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        w->state.minimized = true;
        w->state.focused = false;
        native = impl_->desktop;
    }
    if (native) native->minimize_window(std::string(label));
}

void Shell::unminimize_window(std::string_view label) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        w->state.minimized = false;
        native = impl_->desktop;
    }
    if (native) native->unminimize_window(std::string(label));
}

void Shell::focus_window(std::string_view label) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        for (auto& other : impl_->windows) other.state.focused = false;
        w->state.focused = true;
        native = impl_->desktop;
    }
    if (native) native->focus_window(std::string(label));
    (void)emit_to_window(label, kWindowFocusEvent);
}

void Shell::close_window(std::string_view label) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w) return;
        w->exists = false;
        w->state = WindowState{};
        native = impl_->desktop;
    }
    if (native) native->destroy_window(std::string(label));
}

Status Shell::build_window(std::string_view label, const WindowSpec& spec) {
    std::shared_ptr<Desktop> native;
    int x = 0, y = 0;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w) return fail(fmt::format("no window labelled {}", label));
        w->exists = true;
        w->spec = spec;
        double scale = w->state.scale_factor > 0 ? w->state.scale_factor : 1.0;
        w->state.visible = false;
        w->state.focused = false;
        w->state.opened = false;
        w->state.width = static_cast<int>(spec.width * scale);
        w->state.height = static_cast<int>(spec.height * scale);
        x = w->state.x;
        y = w->state.y;
        native = impl_->desktop;
    }
    if (native) native->build_window(std::string(label), spec, x, y);
    return {};
}

std::optional<WindowSpec> Shell::window_spec(std::string_view label) const {
    std::lock_guard lock(impl_->windows_mutex);
    const Window* w = impl_->find(label);
    if (!w || !w->exists) return std::nullopt;
    return w->spec;
}

void Shell::set_window_position(std::string_view label, int x, int y) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        impl_->place(*w, x, y);
        native = impl_->desktop;
    }
    if (native) native->move_window(std::string(label), x, y);
}

void Shell::set_window_size(std::string_view label, int width, int height) {
    std::shared_ptr<Desktop> native;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(label);
        if (!w || !w->exists) return;
        w->state.width = width;
        w->state.height = height;
        native = impl_->desktop;
    }
    if (native) native->resize_window(std::string(label), width, height);
}

std::optional<Monitor> Shell::current_monitor(std::string_view label) const {
    std::lock_guard lock(impl_->windows_mutex);
    const Window* w = impl_->find(label);
    if (!w || !w->exists) return std::nullopt;
    const int cx = w->state.x + w->state.width / 2, cy = w->state.y + w->state.height / 2;
    for (const auto& m : impl_->options.monitors) {
        if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) return m;
    }
    return std::nullopt;
}

std::optional<Monitor> Shell::primary_monitor() const {
    std::lock_guard lock(impl_->windows_mutex);
    if (impl_->options.monitors.empty()) return std::nullopt;
    return impl_->options.monitors.front();
}

void Shell::set_activation_policy(ActivationPolicy policy) {
    std::lock_guard lock(impl_->windows_mutex);
    impl_->policy = policy;
}

ActivationPolicy Shell::activation_policy() const {
    std::lock_guard lock(impl_->windows_mutex);
    return impl_->policy;
}

void Shell::set_window_event_handler(WindowEventHandler handler) {
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->window_handler = std::make_shared<const WindowEventHandler>(std::move(handler));
}

void Shell::deliver_window_event(const WindowEvent& event) {
    std::shared_ptr<const WindowEventHandler> handler;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        handler = impl_->window_handler;
    }
    if (event.kind == "minimized") minimize_window(event.label);
    auto number = [&](const char* key) -> std::optional<int> {
        if (!event.detail.is_object()) return std::nullopt;
        auto it = event.detail.find(key);
        if (it == event.detail.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int>();
    };
    if (event.kind == "moved" && number("x") && number("y")) set_window_position(event.label, *number("x"), *number("y"));
    if (event.kind == "resized" && number("width") && number("height")) {
        set_window_size(event.label, *number("width"), *number("height"));
    }
    bool prevent = handler && *handler && (*handler)(event);
    if (event.kind == "close-requested" && !prevent) close_window(event.label);
}

void Shell::native_window_event(const WindowEvent& event) {
    auto number = [&](const char* key) -> std::optional<int> {
        if (!event.detail.is_object()) return std::nullopt;
        auto it = event.detail.find(key);
        if (it == event.detail.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int>();
    };
    auto flag = [&](const char* key) {
        if (!event.detail.is_object()) return false;
        auto it = event.detail.find(key);
        return it != event.detail.end() && it->is_boolean() && it->get<bool>();
    };
    WindowEvent passed = event;
    {
        std::lock_guard lock(impl_->windows_mutex);
        Window* w = impl_->find(event.label);
        if (!w || !w->exists) return;
        if (event.kind == "moved" && number("x") && number("y")) {
            impl_->place(*w, *number("x"), *number("y"));
        } else if (event.kind == "resized" && number("width") && number("height")) {
            w->state.width = *number("width");
            w->state.height = *number("height");
        } else if (event.kind == "focused") {
            for (auto& other : impl_->windows) other.state.focused = false;
            w->state.focused = true;
        } else if (event.kind == "blurred") {
            w->state.focused = false;
        } else if (event.kind == "state") {
            const bool was_minimized = w->state.minimized;
            w->state.minimized = flag("minimized");
            w->state.maximized = flag("maximized");
            w->state.fullscreen = flag("fullscreen");
            if (w->state.minimized) w->state.focused = false;
            // The handler hears of a minimise as it would from the test control; other changes of
            // state come with their own move or resize.
            if (!w->state.minimized || was_minimized) return;
            passed.kind = "minimized";
        } else {
            return;
        }
    }
    std::shared_ptr<const WindowEventHandler> handler;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        handler = impl_->window_handler;
    }
    if (handler && *handler) (void)(*handler)(passed);
}

bool Shell::native_close_requested(std::string_view label) {
    std::shared_ptr<const WindowEventHandler> handler;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        handler = impl_->window_handler;
    }
    WindowEvent event{std::string(label), "close-requested", Json()};
    bool prevent = handler && *handler && (*handler)(event);
    if (!prevent) {
        std::lock_guard lock(impl_->windows_mutex);
        if (Window* w = impl_->find(label)) {
            w->exists = false;
            w->state = WindowState{};
        }
    }
    return prevent;
}

bool Shell::request_native_navigation(std::string_view label, const std::string& url) {
    auto native = impl_->native();
    if (!native) return false;
    native->navigate(std::string(label), url);
    return true;
}

bool Shell::request_native_close(std::string_view label) {
    auto native = impl_->native();
    if (!native) return false;
    native->request_close(std::string(label));
    return true;
}

void Shell::set_tray_state(Json state) {
    {
        std::lock_guard lock(impl_->handlers_mutex);
        impl_->tray_state = state;
    }
    if (auto native = impl_->native()) native->set_tray(state);
    // The main window's page shows the tray as a panel.
    (void)emit_to_window(kMainWindow, kTrayStateEvent, state);
}

Json Shell::tray_state() const {
    std::lock_guard lock(impl_->handlers_mutex);
    return impl_->tray_state;
}

void Shell::set_tray_event_handler(TrayEventHandler handler) {
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->tray_handler = std::make_shared<const TrayEventHandler>(std::move(handler));
}

void Shell::deliver_tray_event(const Json& event) {
    std::shared_ptr<const TrayEventHandler> handler;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        handler = impl_->tray_handler;
    }
    if (handler && *handler) (*handler)(event);
}

void Shell::record_notification(std::string title, std::string body) {
    Json n = Json::object();
    n["title"] = std::move(title);
    n["body"] = std::move(body);
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->notifications.push_back(std::move(n));
}

std::vector<Json> Shell::notifications() const {
    std::lock_guard lock(impl_->handlers_mutex);
    return impl_->notifications;
}

void Shell::set_health_provider(std::function<Json()> provider) {
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->health_provider = std::move(provider);
}

void Shell::set_test_action(std::string name, TestAction action) {
    std::lock_guard lock(impl_->handlers_mutex);
    impl_->test_actions[std::move(name)] = std::make_shared<const TestAction>(std::move(action));
}

std::optional<Result<Json>> Shell::run_test_action(std::string_view name, const Json& body) const {
    std::shared_ptr<const TestAction> action;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        auto it = impl_->test_actions.find(name);
        if (it == impl_->test_actions.end()) return std::nullopt;
        action = it->second;
    }
    return (*action)(body);
}

Json Shell::test_state() const {
    Json out = Json::object();
    Json windows = Json::object();
    {
        std::lock_guard lock(impl_->windows_mutex);
        out["activation_policy"] = impl_->policy == ActivationPolicy::Regular ? "regular" : "accessory";
        for (const auto& w : impl_->windows) {
            Json s = Json::object();
            s["exists"] = w.exists;
            s["visible"] = w.state.visible;
            s["minimized"] = w.state.minimized;
            s["focused"] = w.state.focused;
            s["maximized"] = w.state.maximized;
            s["fullscreen"] = w.state.fullscreen;
            s["opened"] = w.state.opened;
            s["x"] = w.state.x;
            s["y"] = w.state.y;
            s["width"] = w.state.width;
            s["height"] = w.state.height;
            s["scale_factor"] = w.state.scale_factor;
            s["title"] = w.spec.title;
            s["always_on_top"] = w.spec.always_on_top;
            s["decorations"] = w.spec.decorations;
            s["connections"] = static_cast<std::int64_t>(w.streams.size());
            windows[w.label] = std::move(s);
        }
    }
    out["windows"] = std::move(windows);
    std::function<Json()> health;
    {
        std::lock_guard lock(impl_->handlers_mutex);
        out["tray"] = impl_->tray_state;
        out["notifications"] = impl_->notifications;
        health = impl_->health_provider;
    }
    out["health"] = health ? health() : Json::array();
    if (auto native = impl_->native()) out["native"] = native->view();
    return out;
}

void Shell::attach_stream(std::string_view label, std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(impl_->windows_mutex);
    if (Window* w = impl_->find(label)) w->streams.push_back(std::move(sink));
}

void Shell::detach_stream(std::string_view label, const std::shared_ptr<EventSink>& sink) {
    std::lock_guard lock(impl_->windows_mutex);
    if (Window* w = impl_->find(label)) std::erase(w->streams, sink);
}

bool Shell::manage_any(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(impl_->managed_mutex);
    return impl_->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> Shell::find_any(std::type_index type) const {
    std::lock_guard lock(impl_->managed_mutex);
    auto it = impl_->managed.find(type);
    return it == impl_->managed.end() ? nullptr : it->second;
}

}  // namespace corvane::shell
