#pragma once
// The tray: one status icon ("main") with its menu, kept as state of our shell (the main window's
// page shows it as a panel; the test control reads it). The menu opens the main window, drives the
// companion, shows the MetaTrader link and the trading day, halts or resumes trading and quits.
// The task "tray status" refreshes the tooltip and three labels every 5 seconds.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::app {

class App;
struct TaskContext;

inline constexpr std::string_view kTrayTitle = "Orrelby Corvane";
inline constexpr std::chrono::seconds kTrayRefresh{5};

struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

// The icon with its menu. Every member may be called from any thread; each change is published to
// the shell at once.
class TrayIcon {
public:
    explicit TrayIcon(App& app);
    void set_tooltip(std::string tooltip);
    void set_label(std::string_view id, std::string label);
    std::string tooltip() const;
    std::optional<std::string> label(std::string_view id) const;
    // The shell's view: {"id","tooltip","menu_on_left_click","menu":[{"id","label","enabled"} or
    // {"separator":true}, in menu order]}.
    Json to_value() const;
    // Hands the shell the current view.
    void publish() const;

private:
    Json view_locked() const;
    void publish_locked() const;
    App& app_;
    mutable std::mutex mutex_;
    std::string tooltip_;
    std::vector<TrayItem> items_;  // in creation order
};

// The three items whose labels change (status, halt, companion), as the status task finds them.
struct TrayItems {
    std::shared_ptr<TrayIcon> icon;
};

// What one status refresh shows.
struct TrayStatusInput {
    bool ea_online = false;
    std::optional<double> start_equity;
    std::optional<double> equity;
    bool loss_halted = false;
    bool trading_halted = false;
    bool companion_enabled = true;
    std::string character;
};
struct TrayStatusText {
    std::string tooltip;
    std::string status_label;
    std::string halt_label;
    std::string companion_label;
};
TrayStatusText tray_status_text(const TrayStatusInput& in);

// "Tobble Bear" for "bear", "Tobble Bull" for "bull", "Tobble" otherwise.
std::string companion_name(std::string_view character);

// Builds the icon and its menu, hands the shell the menu and icon handlers, and registers
// TrayItems. Called once by the start-up sequence.
Status build_tray(App& app);

// A menu item chosen ("open", "halt", "companion", "talk", "tour", "stop_skills", "quit"); other
// ids do nothing.
void on_tray_menu_event(App& app, std::string_view id);
// An icon event: a left click, on release of the button, brings up the main window.
void on_tray_icon_event(App& app, const Json& event);

// A menu toggle whose settings write failed keeps its change in memory: logged at ERROR, and the
// trader is told once per run.
inline constexpr std::string_view kSettingsNotSavedTitle = "Your settings couldn't be saved";
void tell_settings_not_saved(App& app, std::string_view what, std::string_view error);

// One status refresh (what the task does on each tick).
void tray_status_refresh(App& app);
// The body of the supervised task "tray status": a refresh at once, then every 5 seconds.
void tray_status_task(App& app, TaskContext& task);

}  // namespace corvane::app
