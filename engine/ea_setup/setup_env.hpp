#pragma once
// What the MetaTrader set-up reads from this computer, gathered in one record so tests can root it
// in a temporary folder: the home folder and Wine prefix, the applications folder, the hosts file,
// the folder of the carried Expert Advisor programs, the local date, the waits and the
// administrator runner.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::admin {
class AdminScriptRunner;
}

namespace corvane::ea_setup {

struct SetupEnv {
    // HOME; none when it is not set (then no terminal is found).
    std::optional<std::filesystem::path> home;
    // WINEPREFIX, looked at besides ~/.wine.
    std::optional<std::filesystem::path> wine_prefix;
    // Where the MetaTrader application bundles live.
    std::filesystem::path applications = "/Applications";
    std::filesystem::path hosts_file = "/etc/hosts";
    // The folder holding the carried programs "Gantrel.ex4" and "Gantrel.ex5"; none when this build
    // carries none.
    std::optional<std::filesystem::path> carried_ea_dir;
    // Today's local date as "%Y%m%d" (names the day's log files).
    std::function<std::string()> today;
    // A wait between two checks (a real sleep outside tests).
    std::function<void(std::chrono::milliseconds)> sleep;
    std::shared_ptr<admin::AdminScriptRunner> admin;
};

// From this process: HOME, WINEPREFIX, CORVANE_EA_DIR (the carried programs' folder), the local
// clock, real sleeps and the system's administrator runner.
SetupEnv system_setup_env();

// Today's local date as "%Y%m%d".
std::string local_date_key();

// Serialises the runs that write into data folders or ask for the administrator (connect, install,
// update, hosts entry): two of them never interleave.
std::mutex& setup_run_lock();

}  // namespace corvane::ea_setup
