#pragma once
// Logging facade. Every line has a level, a target ("corvane_engine::queue", "orders", ...) and a
// message. A call the filters drop costs one check and formats nothing; an accepted line is
// formatted on the caller's thread and handed to the writer thread through a bounded queue
// (128,000 lines; when it is full the new line is dropped, the caller never waits).
//
// Sinks: the daily file (logs/corvane.YYYY-MM-DD.log, UTC dates, 14 kept) and standard output,
// both behind the same level filter, written by background threads; plus any sinks the
// application adds (add_sink), called on the writing thread with their own filter.
//
// Targets: corvane_desktop_lib::<module> for the application, corvane_engine::<module> for the
// engine, corvane_agents::<module> for the domain library, corvane::panic and corvane::backup,
// and the short trader-facing areas ("orders", "risk", "executor", "desk", "bridge", "alerts",
// "journal", "health", "notify", ...).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace corvane::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// Whether a line of this level and target reaches any sink (checked before formatting).
bool enabled(Level level, std::string_view target);

// Hands one line to the sinks. Never blocks on disk, never fails towards the caller.
void write(Level level, std::string_view target, std::string message);

// ---------------------------------------------------------------------------------------------
// The file and standard-output filter: WARN and above for every target; INFO and above for
// targets beginning with an own module path (corvane_desktop_lib, corvane_agents, corvane_engine,
// corvane::panic, corvane::backup) or with "orders", "risk", "executor", "desk", "bridge",
// "alerts". TRACE and DEBUG never.
bool passes_file_filter(Level level, std::string_view target);
// Whether the target begins with one of the application's own module paths.
bool is_own_module_path(std::string_view target);

// One line as the file and standard output get it, newline included:
// "2026-03-09T14:05:07.123456Z  INFO corvane_desktop_lib::settings: message\n".
std::string format_line(Level level, std::string_view target, std::string_view message, std::int64_t epoch_us);

// "corvane.YYYY-MM-DD.log" of the UTC date of ms.
std::string log_file_name(std::int64_t epoch_ms);

// The time pruning sorts by: creation time, or modification time where creation time cannot be
// read; none when neither can be read (the file is then left alone). Nanoseconds since the epoch.
using FileAgeFn = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
std::optional<std::int64_t> file_age_ns(const std::filesystem::path& file);

// Pruning: the regular files of `dir` whose names begin with "corvane" and end with "log" count
// as log files; when there are `keep` or more, the oldest are deleted until keep - 1 remain (the
// file about to be opened makes `keep`). Problems go to standard error. Returns the number deleted.
std::size_t prune_logs(const std::filesystem::path& dir, std::size_t keep, const FileAgeFn& age = file_age_ns);

// ---------------------------------------------------------------------------------------------
// Set-up

struct Options {
    bool file = true;                      // the daily file sink
    bool to_stdout = true;                 // the standard-output sink
    std::optional<bool> color;             // default: on unless $NO_COLOR is non-empty
    std::size_t queue_capacity = 128'000;  // lines waiting for the writer
    std::size_t keep_files = 14;
    std::function<std::int64_t()> now_us;  // wall clock in epoch microseconds (tests)
    FileAgeFn file_age;                    // default file_age_ns (tests)
    std::function<void(std::string_view)> stdout_write;  // default: fd 1 (tests)
    bool hold_writer = false;              // tests: the writer waits for resume_writer()
};

// Before init (and after flush_and_stop) the lines the file filter lets through are written to
// standard error at once, so tools and tests that never set logging up still show them.
//
// Installs the file and standard-output sinks writing daily files into `logs_dir` (created with
// its parents; when it or today's file cannot be created, there is no file sink and nothing is
// reported). Returns false and does nothing when logging is already running.
bool init(const std::filesystem::path& logs_dir, Options options = {});
// The start-up form: the "logs" folder inside the application's local data folder.
bool init_logging(const std::filesystem::path& data_dir);
bool running();

// Waits until every line accepted so far is written, at most `timeout`. False on time-out.
bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(1));
// Flushes (bounded by `timeout`) and stops the writer threads; used at quit and before a fatal
// exit (a normal exit() also runs it). Lines logged afterwards go to standard error and the added
// sinks. init may be called again afterwards.
void flush_and_stop(std::chrono::milliseconds timeout = std::chrono::seconds(1));

// Lines dropped because the queue was full, since init.
std::uint64_t dropped_lines();
// The file being written, if any.
std::optional<std::filesystem::path> current_file();
// Tests: releases a writer started with hold_writer.
void resume_writer();

// ---------------------------------------------------------------------------------------------
// Added sinks (the in-app log table, test captures): called on the writing thread for every line
// their own filter accepts, whatever the file filter says. They must not block.

struct Event {
    Level level;
    std::string_view target;
    std::string_view message;
    std::int64_t time_ms;  // wall clock when the line was written
};
// nullptr accepts everything. Must be cheap: it runs for every log call, kept lines or not.
using SinkFilter = bool (*)(Level level, std::string_view target);
using Sink = std::function<void(const Event&)>;

// Returns an id for remove_sink. A line logged from inside a sink does not reach the added sinks
// again (it still reaches the file and standard output).
int add_sink(SinkFilter accepts, Sink sink);
// Stops further calls; a call another thread has already begun may still finish.
void remove_sink(int id);

// Tests: collects the lines an added sink sees (all levels and targets unless a filter is given)
// while it lives. Lines are "LEVEL target: message" in text().
class Capture {
public:
    struct Line {
        Level level;
        std::string target;
        std::string message;
        std::int64_t time_ms;
    };
    explicit Capture(SinkFilter accepts = nullptr);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    std::string text() const;
    bool contains(std::string_view text) const;
    void clear();

private:
    mutable std::mutex mu_;
    std::vector<Line> lines_;
    int id_;
};

}  // namespace corvane::log

#define CORVANE_LOG(level, target, ...)                                            \
    do {                                                                           \
        if (::corvane::log::enabled((level), (target)))                            \
            ::corvane::log::write((level), (target), ::fmt::format(__VA_ARGS__)); \
    } while (0)

#define LOG_TRACE(target, ...) CORVANE_LOG(::corvane::log::Level::Trace, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) CORVANE_LOG(::corvane::log::Level::Debug, target, __VA_ARGS__)
#define LOG_INFO(target, ...) CORVANE_LOG(::corvane::log::Level::Info, target, __VA_ARGS__)
#define LOG_WARN(target, ...) CORVANE_LOG(::corvane::log::Level::Warn, target, __VA_ARGS__)
#define LOG_ERROR(target, ...) CORVANE_LOG(::corvane::log::Level::Error, target, __VA_ARGS__)
