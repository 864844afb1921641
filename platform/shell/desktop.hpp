#pragma once
// The native desktop behind the shell's windows and tray: real windows showing the gateway's pages
// and a status icon with the tray's menu. Kept free of any toolkit header: the one implementation
// (GTK and WebKitGTK, platform/shell/native) is linked into the program only.
//
// The desktop's toolkit lives on one thread, the one that opened it and runs `run`. Every other
// member may be called from any thread: it posts the work to that thread and returns at once.
// What happens on screen comes back to the shell: moves, sizes, focus and state
// (`Shell::native_window_event`) on the desktop's thread; the trader's choices (a close request,
// `Shell::native_close_requested`; a tray menu item, `Shell::deliver_tray_event`) on one worker
// thread of the desktop, in order, so that the application's handlers never hold up the windows.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::shell {

class Shell;
struct Monitor;
struct WindowSpec;

struct DesktopOptions {
    // The web views keep their data (storage, cache) in data_dir / "webview".
    std::filesystem::path data_dir;
    // GPU compositing for the web views; off, the pages render in software at lower memory and
    // no idle CPU.
    bool hardware_acceleration = false;
    // The application's icon (SVG text) for the windows and the tray; empty: none.
    std::string icon_svg;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // The monitors, the primary one first, in physical pixels.
    virtual std::vector<Monitor> monitors() const = 0;
    // The shell whose windows this desktop draws and to which it reports. Called once, before run.
    virtual void attach(Shell* shell) = 0;

    // Creates (or re-creates) a hidden window at an outer position in physical pixels.
    virtual void build_window(const std::string& label, const WindowSpec& spec, int x, int y) = 0;
    // Shows a window; its page is loaded from url the first time (an empty url loads nothing yet).
    // focus: the window is brought forward and takes the keyboard focus.
    virtual void show_window(const std::string& label, const std::string& url, bool focus) = 0;
    virtual void hide_window(const std::string& label) = 0;
    virtual void minimize_window(const std::string& label) = 0;
    virtual void unminimize_window(const std::string& label) = 0;
    virtual void focus_window(const std::string& label) = 0;
    // Destroys the window without asking.
    virtual void destroy_window(const std::string& label) = 0;
    // Asks the window to close as its close button does (the shell may prevent it).
    virtual void request_close(const std::string& label) = 0;
    virtual void move_window(const std::string& label, int x, int y) = 0;
    virtual void resize_window(const std::string& label, int width, int height) = 0;
    // Points a window's view at another address, judged as any navigation of its page is.
    virtual void navigate(const std::string& label, const std::string& url) = 0;

    // The tray's view: {"tooltip", "menu":[{"id","label","enabled"} or {"separator":true}]}.
    virtual void set_tray(const Json& state) = 0;

    // What is on screen, for the test control: {"windows":{label:{...}}, "tray":{...}}.
    virtual Json view() const = 0;

    // Runs fn on the desktop's thread and waits for it (never call it from that thread).
    virtual void call(std::function<void()> fn) = 0;

    // The desktop's event loop, on the thread that opened it, until quit.
    virtual void run() = 0;
    // Ends run; safe from any thread, before or while it runs.
    virtual void quit() = 0;
};

// Opens the native desktop, or nothing when there is no display to open (or no native desktop in
// this build): the shell then uses the browser path.
using DesktopOpener = std::function<std::unique_ptr<Desktop>(const DesktopOptions&)>;

// Hands a URL to the desktop's opener (xdg-open) as one argument; the call does not wait.
void open_with_desktop_opener(const std::string& url);

}  // namespace corvane::shell
