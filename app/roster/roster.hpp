#pragma once
// The supervised task roster: every background task the application runs for its whole life, by
// its exact name and in start order. A task whose body is not built yet keeps its place and is not
// started; each subsystem registers its body under its name.
#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "app/supervise/supervise.hpp"

namespace corvane::app {

inline constexpr std::array<std::string_view, 39> kRosterNames{
    "risk monitor",
    "MetaTrader bridge",
    "Engine events to the screen",
    "memory indexing",
    "tray status",
    "Companion (engine events)",
    "Companion",
    "Telegram alerts",
    "Discord alerts",
    "Urgent alerts (engine events)",
    "Disconnect and halt alerts",
    "scheduled AI work",
    "news",
    "price history",
    "lead scans",
    "trade alerts",
    "trade manager",
    "journal",
    "trend desk",
    "my rules",
    "shadow mode",
    "execution watch",
    "idea scorecard",
    "market flows",
    "paper book",
    "trading account",
    "connection checks",
    "pilot measurement",
    "phone link",
    "phone reports",
    "price alerts",
    "Setup Radar",
    "Stock Radar",
    "earnings dates",
    "phone trade results",
    "economic calendar",
    "challenge news",
    "announcements and support",
    "auto mode watchdog",
};

inline constexpr std::chrono::milliseconds kRestartBase{5000};

// Position of a name in the roster, or nullopt for a name that is not on it.
std::optional<std::size_t> roster_index(std::string_view name);

// Starts one roster task under the supervisor; refuses (returns false) a name that is not on the
// roster or that was already started in this process.
bool start_roster_task(Supervisor& supervisor, std::string_view name, TaskBody body);

}  // namespace corvane::app
