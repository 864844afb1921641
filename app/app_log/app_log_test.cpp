#include "app/app_log/app_log.hpp"

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"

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
    AppLogQueue queue;
    // Queued before the writer starts: stored once it does, in order.
    queue.offer(Level::Warn, "orders", "  disk full code=28 \n", 5);
    queue.offer(Level::Info, "orders", "not kept", 6);
    for (int i = 0; i < 10'499; ++i) queue.offer(Level::Error, "x", "row", 7);

    std::vector<std::string> events;
    {
        AppLogWriter writer(
            queue, [&](const AppLogRow& r) { return store_app_log_row(*db, r); },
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
    EXPECT_EQ(events.back(), R"({"id":10500,"at_ms":7,"level":"ERROR","source":"App","message":"row"})");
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
    EXPECT_EQ(log_event_json(0, row), R"({"id":0,"at_ms":1,"level":"ERROR","source":"App","message":"m"})");
}

}  // namespace
}  // namespace corvane::app
