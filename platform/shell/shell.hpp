#pragma once
// The desktop shell on Linux: two virtual windows ("main" and "companion"), the loopback gateway
// that serves the web UI, IPC and events to them, in-process event listeners, the managed state,
// and what tests may observe through the test control.
//
// Every member may be called from any thread. Window operations change the shell's own window
// state. With a native desktop (use_desktop) they are also carried out on its real windows and the
// tray's view becomes its status icon; otherwise, without --headless, the first show of a window
// opens its URL once with xdg-open (when a desktop session exists). Focusing a window becomes a
// "window-focus" event to its page.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/invocation.hpp"

namespace corvane::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kCompanionWindow = "companion";

// Events a window page waits for when it is brought forward a second time.
inline constexpr std::string_view kWindowFocusEvent = "window-focus";
// The tray's state, sent to the main window's page whenever it changes.
inline constexpr std::string_view kTrayStateEvent = "tray-state";

enum class ActivationPolicy { Regular, Accessory };

struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool maximized = false;
    bool fullscreen = false;
    bool opened = false;     // the URL was handed to the desktop's opener
    int connections = 0;     // event streams of this window currently open
    // Outer position and size in physical pixels, and the scale factor of the window's monitor.
    int x = 0, y = 0, width = 0, height = 0;
    double scale_factor = 1.0;
};

// A monitor of the virtual desktop: its area and work area in physical pixels.
struct Monitor {
    int x = 0, y = 0, width = 1920, height = 1080;
    int wa_x = 0, wa_y = 25, wa_width = 1920, wa_height = 1055;  // below a 25-pixel menu bar
    double scale_factor = 1.0;
};

// How a window is built (the companion window is built at run time with its own attributes).
struct WindowSpec {
    std::string title;
    int width = 0, height = 0;  // inner size, logical pixels
    int min_width = 0, min_height = 0;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool always_on_top = false;
    bool all_spaces = false;
    bool focused = true;        // focused when created
};

struct ShellOptions {
    std::filesystem::path data_dir;  // gateway.json is written here
    std::uint16_t gateway_port = 0;  // 0: any free port
    bool headless = true;            // never open a browser
    bool test_control = false;       // serve /test/ (CORVANE_TEST_CONTROL=1)
    std::chrono::milliseconds keep_alive{15'000};
    // How long the gateway waits for a request's header (and, on a connection that has not yet shown
    // a window's token, between requests), and how many such connections it keeps open at once.
    std::chrono::milliseconds header_timeout{10'000};
    std::size_t max_unvetted_connections = 64;
    // Whether "companion" exists from the start; otherwise it comes with build_window (its token and
    // address are the same either way).
    bool companion_at_start = true;
    // The monitors, the first one primary (one 1920 x 1080 monitor when none is given).
    std::vector<Monitor> monitors{Monitor{}};
    std::span<const Asset> assets;   // the web UI served to the windows
};

// A window event the shell reports to the application (a close requested by the trader, a move).
struct WindowEvent {
    std::string label;
    std::string kind;  // "close-requested", "minimized", "moved", "resized", "focused", "blurred"
    Json detail;
};

class Desktop;

class Shell {
public:
    // Creates the windows "main" and "companion" (hidden), each with a fresh token from the OS
    // entropy source. Throws std::runtime_error when the entropy source fails.
    explicit Shell(ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    const ShellOptions& options() const;

    // Puts the windows and the tray on a native desktop: its monitors replace the configured ones,
    // the main window is re-centred on the primary one and built there (hidden). Call once, before
    // the windows are first shown.
    void use_desktop(std::shared_ptr<Desktop> desktop);
    std::shared_ptr<Desktop> desktop() const;

    // Binds 127.0.0.1, starts serving and writes gateway.json (0600). Errors name the cause.
    Status start_gateway();
    // Stops serving and removes gateway.json. Called by the destructor too.
    void stop_gateway();
    std::uint16_t port() const;                      // 0 before start_gateway
    std::string url() const;                         // "http://127.0.0.1:PORT/"
    std::string window_url(std::string_view label) const;  // with the window's token in the fragment
    std::optional<std::string> window_label_for_token(std::string_view token) const;

    // The application's IPC entry. Until one is set every command answers "Command {} not found".
    void set_command_handler(CommandHandler handler);
    // Runs one invocation as the gateway would (used by the gateway itself).
    void invoke(Invocation invocation, Reply reply) const;

    // Events: every window's connected pages first, then every in-process listener of that name.
    // Fails only for an event name the shell does not accept.
    Status emit_event(std::string_view name, const Json& payload = nullptr);
    // The same for a payload whose written key order is fixed: the windows get payload_text as it
    // is, in-process listeners the value.
    Status emit_event_text(std::string_view name, std::string_view payload_text, const Json& payload);
    // One window only; a window that does not exist or has no page connected receives nothing.
    Status emit_to_window(std::string_view label, std::string_view name, const Json& payload = nullptr);
    using Listener = std::function<void(const Json& payload)>;
    std::uint64_t listen(std::string name, Listener listener);
    void unlisten(std::uint64_t id);

    // Windows. Unknown labels are ignored.
    bool window_exists(std::string_view label) const;
    std::optional<WindowState> window_state(std::string_view label) const;
    void show_window(std::string_view label);
    void hide_window(std::string_view label);
    void minimize_window(std::string_view label);
    void unminimize_window(std::string_view label);
    void focus_window(std::string_view label);
    // A window closed for good (the close was not prevented): it no longer exists.
    void close_window(std::string_view label);
    // Builds (or rebuilds) a window's attributes; the window stays hidden and unfocused until shown.
    Status build_window(std::string_view label, const WindowSpec& spec);
    std::optional<WindowSpec> window_spec(std::string_view label) const;
    // Outer position (physical pixels); a window that does not exist is skipped.
    void set_window_position(std::string_view label, int x, int y);
    void set_window_size(std::string_view label, int width, int height);
    // The monitor holding the window's centre, else none.
    std::optional<Monitor> current_monitor(std::string_view label) const;
    std::optional<Monitor> primary_monitor() const;
    void set_activation_policy(ActivationPolicy policy);
    ActivationPolicy activation_policy() const;

    // Window events (injected by the test control, or sent by a page). The handler returns true to
    // prevent a requested close; without a handler, or when it returns false, the window closes.
    using WindowEventHandler = std::function<bool(const WindowEvent&)>;
    void set_window_event_handler(WindowEventHandler handler);
    void deliver_window_event(const WindowEvent& event);
    // From the native desktop: what happened to a real window ("moved" {x,y}, "resized"
    // {width,height}, "focused", "blurred", "state" {minimized,maximized,fullscreen}); the shell's
    // state follows, then the handler sees it.
    void native_window_event(const WindowEvent& event);
    // From the native desktop: the trader asked to close a window. Returns true when the handler
    // prevented it; otherwise the window no longer exists for the shell.
    bool native_close_requested(std::string_view label);
    // Asks a native window to close as its close button does; false without a native desktop.
    bool request_native_close(std::string_view label);
    // Points a native window's view at another address (the test control's check that a view
    // stays on the gateway's pages); false without a native desktop.
    bool request_native_navigation(std::string_view label, const std::string& url);

    // Tray: its state as the tray module last published it, and its clicks.
    // Each new tray state also goes to the main window's page as "tray-state".
    void set_tray_state(Json state);
    Json tray_state() const;
    using TrayEventHandler = std::function<void(const Json& event)>;
    void set_tray_event_handler(TrayEventHandler handler);
    void deliver_tray_event(const Json& event);

    // Desktop notifications shown, as recorded for tests ({"title","body"}).
    void record_notification(std::string title, std::string body);
    std::vector<Json> notifications() const;

    // Health records shown by the test control (the supervisor's table).
    void set_health_provider(std::function<Json()> provider);

    // Further test-control actions the application adds (POST /test/<name>), run on the gateway's
    // thread; none is served without the test control.
    using TestAction = std::function<Result<Json>(const Json& body)>;
    void set_test_action(std::string name, TestAction action);
    // None when no action has that name.
    std::optional<Result<Json>> run_test_action(std::string_view name, const Json& body) const;

    // The whole observable state, as the test control reports it.
    Json test_state() const;

    // Managed state: one value per type; the first value of a type stays.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return manage_any(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return std::static_pointer_cast<T>(find_any(std::type_index(typeid(T))));
    }

    // Open event streams of a window's pages (used by the gateway).
    void attach_stream(std::string_view label, std::shared_ptr<class EventSink> sink);
    void detach_stream(std::string_view label, const std::shared_ptr<class EventSink>& sink);

    struct Impl;

private:
    bool manage_any(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> find_any(std::type_index type) const;

    std::unique_ptr<Impl> impl_;
};

// Whether an event name is accepted: 1 to 128 of A-Z a-z 0-9 - / : _
bool valid_event_name(std::string_view name);

}  // namespace corvane::shell
