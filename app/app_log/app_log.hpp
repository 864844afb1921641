#pragma once
// The in-app problem log: a sink of the logging facade that keeps the application's own warnings
// and errors and a few trader-facing areas' notable events as rows of app_log, and announces each
// row to the windows as "log-event".
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
};

// Which events become rows: looks only at level and target.
bool app_log_accepts(log::Level level, std::string_view target);
// The readable source label of a target.
std::string_view app_log_source(std::string_view target);

// Stores one row (and prunes at every 500th id); the new id, or 0 when it was not stored.
std::int64_t store_app_log_row(sql::Db& db, const AppLogRow& row);

// The "log-event" payload: {"id","at_ms","level","source","message"} in this order.
std::string log_event_json(std::int64_t id, const AppLogRow& row);

// The unbounded queue between the sink (any thread, never blocks) and the one writer thread.
class AppLogQueue {
public:
    // The sink: accepted events are queued; everything else costs a few comparisons.
    void offer(log::Level level, std::string_view target, std::string_view message, std::int64_t at_ms);
    void push(AppLogRow row);
    // Waits for the next row; false once closed and drained.
    bool pop(AppLogRow& out);
    void close();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<AppLogRow> rows_;
    bool closed_ = false;
};

// The writer: stores each queued row through `store` (which takes the records-database lock for
// one insert) and then broadcasts "log-event" through `broadcast`, also when the row was not stored.
// Lines logged inside `broadcast` (a listener of "log-event") must not be queued again: the writer
// marks its thread so the sink skips them.
class AppLogWriter {
public:
    using Store = std::function<std::int64_t(const AppLogRow&)>;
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
