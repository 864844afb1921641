#pragma once
// Marker and crash files: running.json (this run is alive), last-unexpected.json (the previous run
// of this version did not end cleanly), last-panic.txt (the latest panic of any thread), and the
// start-failure alert.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::app {

// A programming error raised on purpose; carries where it was raised.
class Panic : public std::runtime_error {
public:
    explicit Panic(const std::string& message, std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

struct RunningMarker {
    std::string version;
    std::int64_t started_ms = 0;
    std::uint32_t pid = 0;
};

struct UnexpectedClose {
    std::string version;
    std::int64_t started_ms = 0;
    std::int64_t found_ms = 0;
    std::optional<std::string> panic;
};

// The compact forms of the two marker records, and their readers (unknown keys ignored; a missing
// key or trailing text makes the file unreadable).
std::string running_marker_json(const RunningMarker& m);
std::optional<RunningMarker> read_running_marker(std::string_view text);
std::string unexpected_close_json(const UnexpectedClose& u);

// Creates "crash" under the data folder (errors ignored), publishes its path and installs the crash
// hooks: uncaught exceptions and fatal signals write last-panic.txt before the process ends.
void prepare_crash_folder(const std::filesystem::path& data_dir);
std::optional<std::filesystem::path> crash_folder();

// Reads the previous run's marker, writes this run's, and writes last-unexpected.json when the
// previous run of the same version ended without removing its marker.
std::optional<UnexpectedClose> check_previous_run(const std::filesystem::path& crash_dir, std::string_view version,
                                                  std::int64_t now_ms, std::uint32_t pid);

// Removes running.json (a clean end); errors ignored; nothing before prepare_crash_folder.
void clear_running_marker();

// The panic description: "panicked at file:line:column", then ":\n" and the message when there is one.
std::string panic_description(std::string_view message, const std::source_location& where);
std::string panic_description(std::exception_ptr payload, const std::source_location& caught_at);

// The panic hooks, in order: last-panic.txt (when the crash folder is published), then the ERROR
// line "Internal error: {}" with target corvane::panic, then the description on standard error.
void report_panic(std::string_view description);

// last-panic.txt's text.
std::string last_panic_text(std::int64_t time_ms, std::string_view version, std::string_view thread,
                            std::string_view description, std::string_view backtrace);

// The body of the unexpected-close alert; started_ms shown in local time "%a %d %b %H:%M".
std::string unexpected_close_text(const UnexpectedClose& u);

inline constexpr std::string_view kUnexpectedCloseTitle = "The app closed unexpectedly last time";
inline constexpr std::string_view kLoginOfferTitle = "Auto mode is on: start the app with the computer?";
inline constexpr std::string_view kLoginOfferBody =
    "If the computer restarts, auto mode and the app's watch over your open trades stop until you open the app "
    "again. Turn on Start with the computer in Settings \u2192 Behavior.";
inline constexpr std::string_view kStartFailureTitle = "Orrelby Corvane could not start";

// The fatal start-up alert on this system: the text on standard error and in start-failure.txt
// (0600) in the data folder, and a desktop notification where a desktop session exists.
void show_start_failure(const std::filesystem::path& data_dir, std::string_view message);

// The code of a start-up failure the trader has been shown (with what to do): the process ends
// with status 1 and no panic record; nothing of the failed start is an unexpected close.
inline constexpr std::string_view kStartFailedCode = "START_FAILED";

// Logs the message at error level, shows it with show_start_failure and returns it as the start-up
// failure above.
Status start_failed(const std::filesystem::path& data_dir, std::string message);

}  // namespace corvane::app
