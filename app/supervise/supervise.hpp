#pragma once
// The background-task supervisor: runs each named task body, restarts it after a panic with a
// growing delay, and stops it for good after five panics within an hour. A "panic" is an
// exception escaping a run of the body.
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/time/clock.hpp"

namespace corvane::app {

// Health record of one task name.
struct TaskHealth {
    std::string name;
    std::uint32_t restarts = 0;
    std::optional<std::int64_t> last_panic_ms;
    std::optional<std::string> last_error;
    bool gave_up = false;

    bool operator==(const TaskHealth&) const = default;
};

// Name-ordered health records, behind one mutex. Records are added, never removed.
class TaskHealthTable {
public:
    // Adds an empty record when the name has none; an existing record stays as it is.
    void register_task(std::string_view name);
    // Records a panic: restarts + 1 unless the task gives up, last error cut to 300 characters,
    // last panic time, gave_up.
    void record_panic(std::string_view name, std::string_view message, std::int64_t wall_ms, bool gave_up);
    // A panic of a one-shot run (the lead's turn): restarts + 1, gave_up untouched.
    void record_one_shot_panic(std::string_view name, std::string_view message, std::int64_t wall_ms);
    // Records with restarts above 0 or gave_up set, in name order.
    std::vector<TaskHealth> snapshot() const;
    // Every record, in name order.
    std::vector<TaskHealth> all() const;

private:
    mutable std::mutex mutex_;
    std::vector<TaskHealth> records_;  // kept sorted by name bytes
    TaskHealth& find_or_add(std::string_view name);
};

// The process-wide table the health panel reads.
TaskHealthTable& task_health();
inline std::vector<TaskHealth> task_health_snapshot() { return task_health().snapshot(); }

// The message of an escaped exception, or "a panic without a message".
std::string panic_payload_text(std::exception_ptr payload);

// Restart arithmetic of one supervised task: the panics of the last hour and the short-run streak.
class PanicTracker {
public:
    struct Decision {
        bool give_up = false;
        std::size_t count = 0;               // panics within the hour, this one included
        std::chrono::nanoseconds delay{};    // before the next run, when not giving up
    };
    Decision on_panic(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point run_start,
                      std::chrono::nanoseconds base);
    std::uint32_t streak() const { return streak_; }

private:
    std::deque<std::chrono::steady_clock::time_point> recent_;
    std::uint32_t streak_ = 0;
};

// Cancellable waits; tests pass one that moves a manual clock instead of sleeping.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits for d; false when stop was requested before it passed.
    virtual bool wait_for(std::stop_token stop, std::chrono::nanoseconds d) = 0;
};
std::shared_ptr<Waiter> real_waiter();

// What a run body gets: its stop request and a cancellable sleep.
struct TaskContext {
    std::stop_token stop;
    Waiter* waiter = nullptr;
    bool stopping() const { return stop.stop_requested(); }
    // Sleeps for d; false when the application is stopping.
    bool sleep_for(std::chrono::nanoseconds d) const { return waiter->wait_for(stop, d); }
};

using TaskBody = std::function<void(TaskContext&)>;

// The give-up alert: task name and the whole last panic message.
using GaveUpAlert = std::function<void(const std::string& name, const std::string& message)>;

// Title and body of the give-up alert.
std::string task_gave_up_title(std::string_view name);
std::string task_gave_up_body(std::string_view message);

class Supervisor {
public:
    struct Options {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Waiter> waiter;
        TaskHealthTable* health = nullptr;
        GaveUpAlert on_gave_up;  // may be empty until the application state exists
    };
    Supervisor();
    explicit Supervisor(Options options);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // Starts the named task on its own thread and returns at once. A body that returns ends the
    // task for good (logged at INFO "background task {} finished"; no restart).
    void spawn_supervised(std::string name, std::chrono::milliseconds base, TaskBody body);
    void set_gave_up_alert(GaveUpAlert alert);

    // Asks every task to stop and waits for them.
    void stop_all();

private:
    void supervise(std::stop_token stop, std::string name, std::chrono::milliseconds base, TaskBody body);
    Options options_;
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

}  // namespace corvane::app
