#include "platform/shell/native/gtk_desktop.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include "core/log/log.hpp"
#include "platform/shell/shell.hpp"

extern char** environ;

namespace corvane::shell {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::desktop";
constexpr const char* kTrayId = "corvane";
constexpr const char* kTrayIconName = "corvane-tray";

std::int64_t wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// "scheme://host[:port]" of an absolute URL, lower-cased; empty when it has none.
std::string origin_of(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return {};
    auto end = url.find_first_of("/?#", sep + 3);
    std::string out(url.substr(0, end == std::string_view::npos ? url.size() : end));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool web_address(std::string_view url) {
    auto origin = origin_of(url);
    return origin.starts_with("http://") || origin.starts_with("https://");
}

// The web processes' sandbox needs user namespaces; where bubblewrap cannot make them, WebKit would
// end the whole application, so the sandbox is on only when a trial run of bubblewrap succeeds.
bool sandbox_usable() {
    const char* off = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    if (off != nullptr && *off != '\0') return false;
    std::vector<char*> argv{const_cast<char*>("bwrap"), const_cast<char*>("--ro-bind"), const_cast<char*>("/"),
                            const_cast<char*>("/"),     const_cast<char*>("true"),      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "bwrap", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A window's outer position and size (its frame where a window manager draws one), in physical
// pixels.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry outer_geometry(GtkWidget* widget) {
    const int s = std::max(1, gtk_widget_get_scale_factor(widget));
    Geometry g;
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk && gtk_widget_get_mapped(widget)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        g = {frame.x, frame.y, frame.width, frame.height};
    } else {
        gtk_window_get_position(GTK_WINDOW(widget), &g.x, &g.y);
        gtk_window_get_size(GTK_WINDOW(widget), &g.width, &g.height);
    }
    return {g.x * s, g.y * s, g.width * s, g.height * s};
}

class GtkDesktop;

struct NativeWindow {
    GtkDesktop* owner = nullptr;
    std::string label;
    WindowSpec spec;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string origin;  // the only origin the view may show
    bool load_started = false;
    bool loaded = false;
    std::int64_t loaded_at_ms = 0;
    bool transparent = false;
    int refused = 0;  // navigations away from the origin refused
    std::string shown_origin;  // of the page the view committed to last
    int x = INT_MIN, y = INT_MIN, width = -1, height = -1;  // last reported, physical pixels
};

// The trader's choices (tray menu items, closing a window) reach the application on this one
// thread, in order: its handlers may write files or wait for helper programs, and the windows must
// not wait for them.
class EventWorker {
public:
    void start() {
        thread_ = std::thread([this] {
            for (;;) {
                std::function<void()> fn;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                    if (stopping_) return;
                    fn = std::move(queue_.front());
                    queue_.pop_front();
                }
                fn();
            }
        });
    }
    void push(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back(std::move(fn));
        }
        cv_.notify_one();
    }
    // Waits for the choice being handled; the ones still queued are dropped.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

// Work posted to the GTK thread.
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}
void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

class GtkDesktop final : public Desktop {
public:
    explicit GtkDesktop(const DesktopOptions& options) : options_(options) {
        read_monitors();
        make_context();
        write_icon();
        composited_ = gdk_screen_is_composited(gdk_screen_get_default());
        events_.start();
    }

    ~GtkDesktop() override {
        events_.finish();
        shell_ = nullptr;
        for (auto& [label, w] : windows_) forget(*w);
        windows_.clear();
        if (indicator_) g_object_unref(indicator_);
        if (settings_) g_object_unref(settings_);
        if (context_) g_object_unref(context_);
    }

    std::vector<Monitor> monitors() const override { return monitors_; }

    void attach(Shell* shell) override { shell_ = shell; }

    void build_window(const std::string& label, const WindowSpec& spec, int x, int y) override {
        post([this, label, spec, x, y] { do_build(label, spec, x, y); });
    }

    void show_window(const std::string& label, const std::string& url, bool focus) override {
        post([this, label, url, focus] {
            NativeWindow* w = find(label);
            if (!w) return;
            if (!w->load_started && !url.empty()) {
                w->origin = origin_of(url);
                w->load_started = true;
                webkit_web_view_load_uri(w->view, url.c_str());
            }
            if (focus) {
                gtk_window_present(GTK_WINDOW(w->window));
            } else {
                gtk_widget_show(w->window);
            }
            snapshot(*w);
        });
    }

    void hide_window(const std::string& label) override {
        on_window(label, [this](NativeWindow& w) {
            gtk_widget_hide(w.window);
            snapshot(w);
        });
    }
    void minimize_window(const std::string& label) override {
        on_window(label, [](NativeWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
    }
    void unminimize_window(const std::string& label) override {
        on_window(label, [](NativeWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
    }
    void focus_window(const std::string& label) override {
        on_window(label, [](NativeWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
    }
    void destroy_window(const std::string& label) override {
        post([this, label] {
            auto it = windows_.find(label);
            if (it == windows_.end()) return;
            forget(*it->second);
            windows_.erase(it);
        });
    }
    void request_close(const std::string& label) override {
        on_window(label, [](NativeWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
    }
    void move_window(const std::string& label, int x, int y) override {
        on_window(label, [this, x, y](NativeWindow& w) {
            const int s = std::max(1, gtk_widget_get_scale_factor(w.window));
            gtk_window_move(GTK_WINDOW(w.window), x / s, y / s);
            snapshot(w);
        });
    }
    void resize_window(const std::string& label, int width, int height) override {
        on_window(label, [this, width, height](NativeWindow& w) {
            const int s = std::max(1, gtk_widget_get_scale_factor(w.window));
            gtk_window_resize(GTK_WINDOW(w.window), std::max(1, width / s), std::max(1, height / s));
            snapshot(w);
        });
    }

    void navigate(const std::string& label, const std::string& url) override {
        on_window(label, [url](NativeWindow& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
    }

    void set_tray(const Json& state) override {
        post([this, state] { apply_tray(state); });
    }

    Json view() const override {
        std::lock_guard lock(view_mutex_);
        Json out = Json::object();
        out["windows"] = window_views_;
        out["tray"] = tray_view_;
        out["composited"] = composited_;
        out["sandbox"] = sandbox_;
        out["hardware_acceleration"] = options_.hardware_acceleration;
        return out;
    }

    void call(std::function<void()> fn) override {
        std::promise<void> done;
        auto finished = done.get_future();
        post([&fn, &done] {
            fn();
            done.set_value();
        });
        finished.wait();
    }

    // Once the loop has ended no choice of the trader reaches the application any more.
    void run() override {
        if (!quitting_.load()) gtk_main();
        events_.finish();
    }

    void quit() override {
        quitting_ = true;
        post([] {
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }

private:
    // Every call from another thread goes through the GTK main context, always deferred.
    static void post(std::function<void()> fn) {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), drop_posted);
    }

    void on_window(const std::string& label, std::function<void(NativeWindow&)> fn) {
        post([this, label, fn = std::move(fn)] {
            if (NativeWindow* w = find(label)) fn(*w);
        });
    }

    NativeWindow* find(const std::string& label) {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }

    void read_monitors() {
        GdkDisplay* display = gdk_display_get_default();
        const int n = gdk_display_get_n_monitors(display);
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        if (!primary && n > 0) primary = gdk_display_get_monitor(display, 0);
        auto convert = [](GdkMonitor* m) {
            GdkRectangle g{}, wa{};
            gdk_monitor_get_geometry(m, &g);
            gdk_monitor_get_workarea(m, &wa);
            const int s = std::max(1, gdk_monitor_get_scale_factor(m));
            Monitor out;
            out.x = g.x * s;
            out.y = g.y * s;
            out.width = g.width * s;
            out.height = g.height * s;
            out.wa_x = wa.x * s;
            out.wa_y = wa.y * s;
            out.wa_width = wa.width * s;
            out.wa_height = wa.height * s;
            out.scale_factor = s;
            return out;
        };
        if (primary) monitors_.push_back(convert(primary));
        for (int i = 0; i < n; ++i) {
            GdkMonitor* m = gdk_display_get_monitor(display, i);
            if (m != primary) monitors_.push_back(convert(m));
        }
    }

    void make_context() {
        // The views keep their data under the application's own folder. The gateway's port changes
        // from run to run and every origin would keep its own storage, so the folder starts empty.
        auto base = options_.data_dir / "webview";
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
        auto data = (base / "data").string();
        auto cache = (base / "cache").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        // Only loopback pages are shown: a proxy from the environment must never carry them.
        webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        sandbox_ = sandbox_usable();
        webkit_web_context_set_sandbox_enabled(context_, sandbox_);
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

        settings_ = webkit_settings_new();
        g_object_ref_sink(settings_);
        webkit_settings_set_enable_developer_extras(settings_, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
        webkit_settings_set_hardware_acceleration_policy(settings_, options_.hardware_acceleration
                                                                        ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        LOG_INFO(kLog, "native windows on; web view sandbox {}, hardware acceleration {}", sandbox_ ? "on" : "off",
                 options_.hardware_acceleration ? "on" : "off");
    }

    void write_icon() {
        if (options_.icon_svg.empty()) return;
        icon_dir_ = options_.data_dir / "webview" / "icons";
        std::error_code ec;
        std::filesystem::create_directories(icon_dir_, ec);
        auto path = icon_dir_ / (std::string(kTrayIconName) + ".svg");
        std::ofstream(path, std::ios::binary) << options_.icon_svg;
        GError* error = nullptr;
        if (!gtk_window_set_default_icon_from_file(path.c_str(), &error)) {
            // Without an SVG image loader the windows keep the desktop's default icon.
            LOG_DEBUG(kLog, "window icon not set: {}", error ? error->message : "unknown");
            g_clear_error(&error);
        }
    }

    void do_build(const std::string& label, const WindowSpec& spec, int x, int y) {
        if (auto it = windows_.find(label); it != windows_.end()) {
            forget(*it->second);
            windows_.erase(it);
        }
        auto w = std::make_unique<NativeWindow>();
        w->owner = this;
        w->label = label;
        w->spec = spec;
        GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        w->window = GTK_WIDGET(window);
        gtk_window_set_title(window, spec.title.c_str());
        gtk_window_set_default_size(window, std::max(1, spec.width), std::max(1, spec.height));
        if (!spec.resizable) {
            // A fixed size through the hints: a window GTK itself may not resize takes the view's
            // natural size instead.
            GdkGeometry hints{};
            hints.min_width = hints.max_width = std::max(1, spec.width);
            hints.min_height = hints.max_height = std::max(1, spec.height);
            gtk_window_set_geometry_hints(window, nullptr, &hints,
                                          static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        } else if (spec.min_width > 0 && spec.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = spec.min_width;
            hints.min_height = spec.min_height;
            gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_decorated(window, spec.decorations);
        gtk_window_set_keep_above(window, spec.always_on_top);
        gtk_window_set_focus_on_map(window, spec.focused);
        if (spec.all_spaces) gtk_window_stick(window);
        if (!spec.decorations) {
            // A small floating window: not in the task bar or the pager.
            gtk_window_set_skip_taskbar_hint(window, TRUE);
            gtk_window_set_skip_pager_hint(window, TRUE);
            gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        }
        // Transparent only where a compositor can blend it; elsewhere the page stays opaque.
        w->transparent = spec.transparent && composited_;
        if (w->transparent) {
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gdk_screen_get_default())) {
                gtk_widget_set_visual(w->window, rgba);
            }
            gtk_widget_set_app_paintable(w->window, TRUE);
            g_signal_connect(w->window, "draw", G_CALLBACK(on_draw_clear), nullptr);
        }
        const int s = std::max(1, gtk_widget_get_scale_factor(w->window));
        gtk_window_move(window, x / s, y / s);

        // Every view after the first shares its web process and settings.
        WebKitWebView* related = nullptr;
        for (auto& [l, other] : windows_) {
            if (other->view) related = other->view;
        }
        GtkWidget* view = related
                              ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                        settings_, nullptr))
                              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                                        settings_, nullptr));
        w->view = WEBKIT_WEB_VIEW(view);
        if (w->transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(w->view, &clear);
        }
        gtk_container_add(GTK_CONTAINER(window), view);
        gtk_widget_show(view);

        NativeWindow* raw = w.get();
        g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
        g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
        g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), raw);
        g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), raw);
        g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), raw);
        g_signal_connect(w->view, "notify::title", G_CALLBACK(on_title), raw);
        g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_gone), raw);
        windows_[label] = std::move(w);
        snapshot(*raw);
    }

    // Drops a window without telling the shell (it asked for it, or it is shutting down).
    void forget(NativeWindow& w) {
        if (!w.window) return;
        g_signal_handlers_disconnect_by_data(w.window, &w);
        if (w.view) g_signal_handlers_disconnect_by_data(w.view, &w);
        gtk_widget_destroy(w.window);
        w.window = nullptr;
        w.view = nullptr;
        std::lock_guard lock(view_mutex_);
        window_views_.erase(w.label);
    }

    // What the test control shows of a window, read from GTK itself.
    void snapshot(NativeWindow& w) {
        if (!w.window) return;
        GtkWindow* window = GTK_WINDOW(w.window);
        const Geometry g = outer_geometry(w.window);
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        Json v = Json::object();
        v["title"] = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
        const char* page_title = webkit_web_view_get_title(w.view);
        v["page_title"] = page_title ? page_title : "";
        v["origin"] = w.shown_origin;
        v["loaded"] = w.loaded;
        v["loaded_at_ms"] = w.loaded_at_ms;
        v["mapped"] = static_cast<bool>(gtk_widget_get_mapped(w.window));
        v["x"] = g.x;
        v["y"] = g.y;
        v["width"] = g.width;
        v["height"] = g.height;
        v["decorated"] = static_cast<bool>(gtk_window_get_decorated(window));
        v["skip_taskbar"] = static_cast<bool>(gtk_window_get_skip_taskbar_hint(window));
        v["focus_on_map"] = static_cast<bool>(gtk_window_get_focus_on_map(window));
        v["keep_above"] = w.spec.always_on_top;
        v["transparent"] = w.transparent;
        v["refused_navigations"] = w.refused;
        v["iconified"] = gdk ? (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0 : false;
        std::lock_guard lock(view_mutex_);
        window_views_[w.label] = std::move(v);
    }

    void report(const WindowEvent& event) {
        if (shell_) shell_->native_window_event(event);
    }

    static gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        return FALSE;
    }

    // The window stays until the application has decided: it hides it, or it lets the close
    // proceed and the window is destroyed.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        GtkDesktop* self = w->owner;
        if (!self->shell_) return FALSE;
        std::string label = w->label;
        self->events_.push([self, label] {
            if (!self->shell_->native_close_requested(label)) self->destroy_window(label);
        });
        return TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        GtkDesktop* self = w->owner;
        w->window = nullptr;
        w->view = nullptr;
        {
            std::lock_guard lock(self->view_mutex_);
            self->window_views_.erase(w->label);
        }
        // Destroyed by its close button: the record goes later, outside this signal.
        std::string label = w->label;
        post([self, label, w] {
            auto it = self->windows_.find(label);
            if (it != self->windows_.end() && it->second.get() == w) self->windows_.erase(it);
        });
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        GtkDesktop* self = w->owner;
        const auto [x, y, width, height] = outer_geometry(widget);
        const bool moved = x != w->x || y != w->y;
        const bool resized = width != w->width || height != w->height;
        w->x = x, w->y = y, w->width = width, w->height = height;
        self->snapshot(*w);
        if (moved) self->report({w->label, "moved", Json::object({{"x", x}, {"y", y}})});
        if (resized) self->report({w->label, "resized", Json::object({{"width", width}, {"height", height}})});
        return FALSE;
    }

    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        const auto st = event->new_window_state;
        w->owner->snapshot(*w);
        w->owner->report({w->label, "state",
                          Json::object({{"minimized", (st & GDK_WINDOW_STATE_ICONIFIED) != 0},
                                        {"maximized", (st & GDK_WINDOW_STATE_MAXIMIZED) != 0},
                                        {"fullscreen", (st & GDK_WINDOW_STATE_FULLSCREEN) != 0}})});
        return FALSE;
    }

    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        w->owner->report({w->label, "focused", Json()});
        return FALSE;
    }

    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        w->owner->report({w->label, "blurred", Json()});
        return FALSE;
    }

    // A view shows the gateway's pages only. A link the trader follows to another web address, or
    // one opened as a new window, goes to the trader's browser; every other navigation is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target = uri ? uri : "";
        const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        const bool same_origin = !w->origin.empty() && origin_of(target) == w->origin;
        if (same_origin && !new_window) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        const bool followed = new_window || webkit_navigation_action_get_navigation_type(action) ==
                                                WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (!same_origin && followed && webkit_navigation_action_is_user_gesture(action) && web_address(target)) {
            open_with_desktop_opener(target);
        } else if (!same_origin) {
            LOG_WARN(kLog, "the {} window refused to leave its page for {}", w->label, origin_of(target));
        }
        if (!same_origin) {
            ++w->refused;
            w->owner->snapshot(*w);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void on_title(GObject*, GParamSpec*, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        w->owner->snapshot(*w);
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(w->view);
            w->shown_origin = uri ? origin_of(uri) : "";
        }
        if (event != WEBKIT_LOAD_FINISHED) return;
        if (!w->loaded) w->loaded_at_ms = wall_ms();
        w->loaded = true;
        w->owner->snapshot(*w);
    }

    static gboolean on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
        auto* w = static_cast<NativeWindow*>(data);
        LOG_WARN(kLog, "the {} window's page ended ({}); loading it again", w->label, static_cast<int>(reason));
        webkit_web_view_reload(view);
        return FALSE;
    }

    // The tray: the icon is made on the first state, the menu rebuilt when its items change and
    // otherwise relabelled in place.
    void apply_tray(const Json& state) {
        if (!state.is_object()) return;
        if (!indicator_) {
            const bool has_icon = !icon_dir_.empty();
            indicator_ = app_indicator_new(kTrayId, has_icon ? kTrayIconName : "application-x-executable",
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
            if (has_icon) app_indicator_set_icon_theme_path(indicator_, icon_dir_.c_str());
            app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
            g_signal_connect(indicator_, "connection-changed", G_CALLBACK(on_tray_connection), this);
        }
        auto text = [](const Json& o, const char* key) {
            auto it = o.find(key);
            return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        Json menu = state.contains("menu") && state["menu"].is_array() ? state["menu"] : Json::array();
        std::string shape;
        for (const auto& entry : menu) shape += (entry.is_object() && entry.contains("separator") ? "-" : text(entry, "id")) + "|";
        if (shape != menu_shape_ || !menu_) {
            menu_shape_ = shape;
            menu_items_.clear();
            menu_ = gtk_menu_new();
            for (const auto& entry : menu) {
                if (!entry.is_object()) continue;
                if (entry.contains("separator")) {
                    GtkWidget* sep = gtk_separator_menu_item_new();
                    gtk_widget_show(sep);
                    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), sep);
                    continue;
                }
                std::string id = text(entry, "id");
                GtkWidget* item = gtk_menu_item_new_with_label(text(entry, "label").c_str());
                g_object_set_data_full(G_OBJECT(item), "corvane-id", g_strdup(id.c_str()), g_free);
                g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
                gtk_widget_show(item);
                gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
                menu_items_[id] = item;
            }
            app_indicator_set_menu(indicator_, GTK_MENU(menu_));
            // A middle click (where the desktop offers it) opens the main window.
            if (auto open = menu_items_.find("open"); open != menu_items_.end()) {
                app_indicator_set_secondary_activate_target(indicator_, open->second);
            }
        }
        Json labels = Json::array();
        for (const auto& entry : menu) {
            if (!entry.is_object()) continue;
            if (entry.contains("separator")) {
                labels.push_back(Json::object({{"separator", true}}));
                continue;
            }
            auto it = menu_items_.find(text(entry, "id"));
            if (it == menu_items_.end()) continue;
            std::string label = text(entry, "label");
            const bool enabled = !entry.contains("enabled") || !entry["enabled"].is_boolean() || entry["enabled"].get<bool>();
            if (label != gtk_menu_item_get_label(GTK_MENU_ITEM(it->second))) {
                gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), label.c_str());
            }
            gtk_widget_set_sensitive(it->second, enabled);
            labels.push_back(Json::object({{"id", text(entry, "id")}, {"label", label}, {"enabled", enabled}}));
        }
        // The status text: the indicator's title, which desktops show as its tooltip.
        std::string tooltip = text(state, "tooltip");
        app_indicator_set_title(indicator_, tooltip.c_str());
        std::lock_guard lock(view_mutex_);
        tray_view_["created"] = true;
        tray_view_["title"] = tooltip;
        tray_view_["menu"] = std::move(labels);
        if (!tray_view_.contains("connected")) tray_view_["connected"] = false;
    }

    static void on_menu_item(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvane-id"));
        if (!self->shell_ || !id) return;
        self->events_.push([self, event = Json::object({{"kind", "menu"}, {"id", id}})] {
            self->shell_->deliver_tray_event(event);
        });
    }

    // Without a status-notifier host on the session bus the library falls back to an old-style
    // icon, and the page's tray panel stays the trader's way in.
    static void on_tray_connection(AppIndicator*, gboolean connected, gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        LOG_INFO(kLog, "tray icon {}", connected ? "shown by the desktop's status area" : "without a status area");
        std::lock_guard lock(self->view_mutex_);
        self->tray_view_["connected"] = static_cast<bool>(connected);
    }

    DesktopOptions options_;
    Shell* shell_ = nullptr;
    std::vector<Monitor> monitors_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    bool sandbox_ = false;
    bool composited_ = false;
    std::filesystem::path icon_dir_;
    std::map<std::string, std::unique_ptr<NativeWindow>> windows_;  // GTK thread only
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    std::string menu_shape_;
    std::map<std::string, GtkWidget*> menu_items_;
    std::atomic<bool> quitting_{false};
    EventWorker events_;

    mutable std::mutex view_mutex_;
    Json window_views_ = Json::object();
    Json tray_view_ = Json::object();
};

}  // namespace

std::unique_ptr<Desktop> open_gtk_desktop(const DesktopOptions& options) {
    // GTK 3 under Wayland ignores where a window is placed and whether it stays on top: the windows
    // go through X11 (XWayland there).
    gdk_set_allowed_backends("x11");
    g_set_prgname("corvane");
    g_set_application_name("Orrelby Corvane");
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<GtkDesktop>(options);
}

}  // namespace corvane::shell
