#pragma once
// The in-app problem log: a sink of the logging facade that keeps the application's own warnings
// and errors and a few trader-facing areas' notable events as rows of app_log, and announces each
// row to the windows as "log-event".
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::app {

struct AppLogRow {
    std::int64_t at_ms = 0;
    std::string level;
    std::string source;
    std::string message;
    // Identical rows that arrived while this one waited in the queue (collapsed into it).
    std::uint64_t repeats = 0;
};

// Which events become rows: looks only at level and target.
bool app_log_accepts(log::Level level, std::string_view target);
// The readable source label of a target.
std::string_view app_log_source(std::string_view target);

// Stores one row (and prunes at every 500th id); the new id, or 0 when it was not stored.
std::int64_t store_app_log_row(sql::Db& db, const AppLogRow& row);
// Stores rows in one transaction (pruning once when an id reached a multiple of 500); their ids in
// order, all 0 when the batch was not stored.
std::vector<std::int64_t> store_app_log_rows(sql::Db& db, std::span<const AppLogRow> rows);

// The "log-event" payload: {"id","at_ms","level","source","message"} in this order.
std::string log_event_json(std::int64_t id, const AppLogRow& row);

// The bounded queue between the sink (any thread, never blocks) and the one writer thread. A row
// identical (level, source, message) to one still waiting is counted on that one instead of queued;
// when the queue is full the newest row is dropped, and the writer's next batch ends with a row
// saying how many were. Closing keeps at most `drain_limit` waiting rows for the writer's last
// batches and drops the rest, so a shutdown never waits for a backlog.
class AppLogQueue {
public:
    explicit AppLogQueue(std::size_t capacity = 10'000, std::size_t drain_limit = 1'000);

    // The sink: accepted events are queued; everything else costs a few comparisons.
    void offer(log::Level level, std::string_view target, std::string_view message, std::int64_t at_ms);
    void push(AppLogRow row);
    // Waits for rows and moves up to `max` of them into out (emptied first), repeats written into
    // their messages; false once closed and drained.
    bool pop_batch(std::vector<AppLogRow>& out, std::size_t max);
    void close();
    std::size_t size() const;
    // Rows dropped because the queue was full or closing, since it was made.
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::list<AppLogRow> rows_;
    std::unordered_map<std::string, std::list<AppLogRow>::iterator> waiting_;  // by level, source, message
    std::size_t capacity_;
    std::size_t drain_limit_;
    std::uint64_t dropped_ = 0;
    std::uint64_t unreported_drops_ = 0;
    std::int64_t last_drop_ms_ = 0;
    bool closed_ = false;
};

// The writer: stores each batch of queued rows through `store` (which takes the records-database lock
// for one transaction) and then broadcasts "log-event" for each row through `broadcast`, also when
// the rows were not stored.
// Lines logged inside `broadcast` (a listener of "log-event") must not be queued again: the writer
// marks its thread so the sink skips them.
class AppLogWriter {
public:
    using Store = std::function<std::vector<std::int64_t>(std::span<const AppLogRow>)>;
    static constexpr std::size_t kBatch = 256;
    using Broadcast = std::function<void(const std::string& payload_json, const AppLogRow& row, std::int64_t id)>;
    AppLogWriter(AppLogQueue& queue, Store store, Broadcast broadcast);
    ~AppLogWriter();
    void stop();

private:
    AppLogQueue& queue_;
    std::thread thread_;
};

// The process-wide queue the logging set-up feeds and the writer of the start-up drains.
std::shared_ptr<AppLogQueue> app_log_queue();

// True on the writer thread while it broadcasts.
bool app_log_in_writer();

}  // namespace corvane::app
