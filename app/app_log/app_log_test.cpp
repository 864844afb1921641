#include "app/app_log/app_log.hpp"

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"

#include <fmt/format.h>
#include <thread>

namespace corvane::app {
namespace {

using log::Level;

TEST(AppLog, AcceptanceAndSourceLabels) {
    struct Case {
        Level level;
        const char* target;
        bool accepted;
        const char* source;
    };
    const Case cases[] = {
        {Level::Info, "executor", true, "Executor"},
        {Level::Info, "orders", false, "Orders"},
        {Level::Warn, "orders", true, "Orders"},
        {Level::Debug, "executor", false, "Executor"},
        {Level::Warn, "hyper::client", false, "App"},
        {Level::Error, "hyper::client", true, "App"},
        {Level::Error, "onnxruntime::session", true, "Memory"},
        {Level::Warn, "corvane_desktop_lib::supervise", true, "App"},
        {Level::Warn, "corvane_desktop_lib::memory", true, "Memory"},
        {Level::Warn, "corvane_desktop_lib::desk", true, "Lead"},
        {Level::Warn, "corvane_desktop_lib::desktop_notes", true, "App"},
        {Level::Warn, "corvane_engine::queue", true, "MetaTrader"},
        {Level::Warn, "corvane_agents::brief", true, "Brief"},
        {Level::Warn, "corvane_agents::llm::ai", true, "Brief"},
        {Level::Warn, "corvane_agents::llm", true, "AI provider"},
        {Level::Warn, "corvane::panic", true, "App"},
        {Level::Warn, "corvane_engineering", false, "MetaTrader"},
        {Level::Warn, "health", true, "Strategy health"},
        {Level::Warn, "notify", true, "Notifications"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_log_accepts(c.level, c.target), c.accepted) << c.target;
        EXPECT_EQ(app_log_source(c.target), c.source) << c.target;
    }
}

TEST(AppLog, WriterStoresInOrderPrunesEvery500AndBroadcastsEveryRow) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE app_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL, "
                         "level TEXT NOT NULL, source TEXT NOT NULL, message TEXT NOT NULL)"));
    AppLogQueue queue(20'000);
    // Queued before the writer starts: stored once it does, in order.
    queue.offer(Level::Warn, "orders", "  disk full code=28 \n", 5);
    queue.offer(Level::Info, "orders", "not kept", 6);
    for (int i = 0; i < 10'499; ++i) queue.offer(Level::Error, "x", fmt::format("row {}", i), 7);

    std::vector<std::string> events;
    {
        AppLogWriter writer(
            queue, [&](std::span<const AppLogRow> rows) { return store_app_log_rows(*db, rows); },
            [&](const std::string& json, const AppLogRow&, std::int64_t) {
                if (events.size() < 2) events.push_back(json);
                else events.back() = json;
                // A listener that logs must not feed the table again.
                queue.offer(Level::Error, "corvane_desktop_lib::companion", "listener line", 1);
            });
        for (int i = 0; i < 5000 && queue.size() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.stop();
    }
    EXPECT_EQ(events.front(), R"({"id":1,"at_ms":5,"level":"WARN","source":"Orders","message":"disk full code=28"})");
    EXPECT_EQ(events.back(), R"({"id":10500,"at_ms":7,"level":"ERROR","source":"App","message":"row 10498"})");
    auto min_id = db->query_int("SELECT MIN(id) FROM app_log");
    auto count = db->query_int("SELECT COUNT(*) FROM app_log");
    EXPECT_EQ(**min_id, 501);  // after row 10,500 every id up to 500 is gone
    EXPECT_EQ(**count, 10'000);
}

TEST(AppLog, FailedInsertStillBroadcastsWithIdZero) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    AppLogRow row{1, "ERROR", "App", "m"};
    EXPECT_EQ(store_app_log_row(*db, row), 0);  // no table
    const AppLogRow rows[] = {row, row};
    EXPECT_EQ(store_app_log_rows(*db, rows), (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(log_event_json(0, row), R"({"id":0,"at_ms":1,"level":"ERROR","source":"App","message":"m"})");
}

// Rows of one batch, as "LEVEL source: message".
std::vector<std::string> take(AppLogQueue& queue, std::size_t max = 100) {
    std::vector<AppLogRow> batch;
    std::vector<std::string> out;
    if (!queue.pop_batch(batch, max)) return out;
    for (const auto& r : batch) out.push_back(r.level + " " + r.source + ": " + r.message);
    return out;
}

TEST(AppLogQueue, CollapsesRowsStillWaitingAndDropsTheNewestWhenFull) {
    AppLogQueue queue(3);
    for (const char* m : {"a", "b", "a", "a", "c", "d", "e", "b"}) queue.push(AppLogRow{1, "WARN", "App", m, 0});
    queue.push(AppLogRow{9, "ERROR", "App", "a", 0});  // another level is another row: dropped too
    EXPECT_EQ(queue.dropped(), 3u);
    EXPECT_EQ(take(queue), (std::vector<std::string>{"WARN App: a (repeated 3 times)", "WARN App: b (repeated 2 times)",
                                                     "WARN App: c",
                                                     "WARN App: 3 problem-log rows were not kept: too many arrived at once"}));
    // Once taken, the same line is a new row again.
    queue.push(AppLogRow{10, "WARN", "App", "a", 0});
    EXPECT_EQ(take(queue), (std::vector<std::string>{"WARN App: a"}));
}

TEST(AppLogQueue, ClosingKeepsABoundedDrainAndSaysWhatWasDropped) {
    AppLogQueue queue(100'000, 50);
    for (int i = 0; i < 20'000; ++i) queue.push(AppLogRow{i, "WARN", "App", fmt::format("line {}", i), 0});
    queue.close();
    queue.push(AppLogRow{1, "WARN", "App", "after close", 0});  // refused
    std::vector<std::string> all;
    for (auto batch = take(queue, 16); !batch.empty(); batch = take(queue, 16)) all.insert(all.end(), batch.begin(), batch.end());
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(all.front(), "WARN App: line 0");  // the oldest are kept
    EXPECT_EQ(all[49], "WARN App: line 49");
    EXPECT_EQ(all.back(), "WARN App: 19950 problem-log rows were not kept: too many arrived at once");
    EXPECT_EQ(queue.dropped(), 19'950u);
}

TEST(AppLog, WriterStoresEachBatchInOneTransaction) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE app_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL, "
                         "level TEXT NOT NULL, source TEXT NOT NULL, message TEXT NOT NULL)"));
    AppLogQueue queue;
    for (int i = 0; i < 1000; ++i) queue.push(AppLogRow{i, "WARN", "App", fmt::format("line {}", i), 0});
    std::vector<std::size_t> batches;
    {
        AppLogWriter writer(
            queue,
            [&](std::span<const AppLogRow> rows) {
                batches.push_back(rows.size());
                return store_app_log_rows(*db, rows);
            },
            nullptr);
        for (int i = 0; i < 5000 && queue.size() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writer.stop();
    }
    EXPECT_EQ(**db->query_int("SELECT COUNT(*) FROM app_log"), 1000);
    EXPECT_EQ(**db->query_int("SELECT MAX(id) FROM app_log"), 1000);
    EXPECT_LE(batches.size(), 8u);  // batches of up to 256, never one row at a time
    for (auto n : batches) EXPECT_LE(n, AppLogWriter::kBatch);
}

}  // namespace
}  // namespace corvane::app
