#include <gtest/gtest.h>

#include <filesystem>

#include "engine/db/trading_db.hpp"
#include "engine/test_support/temp_dir.hpp"

namespace corvane::engine {
namespace {

std::vector<std::string> names(sql::Db& db, const char* type) {
    auto st = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    st->bind(1, type);
    std::vector<std::string> out;
    while (*st->step()) out.push_back(st->text(0));
    return out;
}

TEST(TradingDb, NewFileReachesFinalVersion) {
    TempDir dir;
    auto db = open_trading_db(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_EQ(*db->user_version(), 10);
    EXPECT_EQ(names(*db, "table"),
              (std::vector<std::string>{"account_state", "blackouts", "commands", "daily_state",
                                        "emergency_close", "no_stop_told", "protection_checks"}));
    EXPECT_EQ(names(*db, "index"), (std::vector<std::string>{"idx_blackouts_end",
                                                              "idx_commands_created",
                                                              "idx_commands_state"}));
    EXPECT_EQ(*db->query_text("PRAGMA journal_mode"), "wal");
    // Column order of commands as the batches add them.
    auto st = db->prepare("SELECT * FROM commands");
    std::vector<std::string> cols;
    for (int i = 0; i < st->column_count(); ++i) cols.push_back(st->column_name(i));
    EXPECT_EQ(cols, (std::vector<std::string>{"id", "source", "wire", "state", "created_at",
                                              "dispatched_at", "completed_at", "ack", "reviewed_at",
                                              "filled_lots", "remaining_lots", "fill_state",
                                              "ticket", "placed_misses", "in_flight_est",
                                              "stop_repair"}));
}

TEST(TradingDb, UpgradesFromOlderVersionsAndLeavesNewerAlone) {
    TempDir dir;
    auto path = (dir.path() / "trading.db").string();
    {
        // Build a version-4 file with the first four batches only.
        auto db = sql::Db::open(path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(R"(CREATE TABLE commands (id TEXT PRIMARY KEY, source TEXT NOT NULL,
            wire TEXT NOT NULL, state TEXT NOT NULL, created_at INTEGER NOT NULL,
            dispatched_at INTEGER, completed_at INTEGER, ack TEXT);
            CREATE TABLE daily_state (day TEXT NOT NULL, account TEXT NOT NULL,
              start_equity REAL NOT NULL, loss_halted INTEGER NOT NULL DEFAULT 0,
              PRIMARY KEY (day, account));
            CREATE TABLE account_state (account TEXT PRIMARY KEY, updated_at INTEGER NOT NULL);
            CREATE TABLE protection_checks (account TEXT NOT NULL, ticket INTEGER NOT NULL,
              state TEXT NOT NULL, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
              PRIMARY KEY (account, ticket));
            PRAGMA user_version = 4;)"));
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
        ASSERT_TRUE(db->run("INSERT INTO commands VALUES ('old', 's', 'w', 'dispatched', ?1, NULL, NULL, NULL)",
                            now - std::int64_t{2} * 86400000));
        ASSERT_TRUE(db->run("INSERT INTO commands VALUES ('new', 's', 'w', 'dispatched', ?1, NULL, NULL, NULL)",
                            now - std::int64_t{3600000}));
        ASSERT_TRUE(db->run("INSERT INTO commands VALUES ('rej', 's', 'w', 'rejected', ?1, NULL, NULL, NULL)",
                            now - std::int64_t{3} * 86400000));
    }
    {
        auto db = open_trading_db_file(path);
        ASSERT_TRUE(db) << db.error().message;
        EXPECT_EQ(*db->user_version(), 10);
        EXPECT_TRUE(db->query_int("SELECT reviewed_at FROM commands WHERE id = 'old'")->has_value());
        EXPECT_FALSE(db->query_int("SELECT reviewed_at FROM commands WHERE id = 'new'")->has_value());
        EXPECT_FALSE(db->query_int("SELECT reviewed_at FROM commands WHERE id = 'rej'")->has_value());
        // A later build's version stays as it is.
        ASSERT_TRUE(db->set_user_version(12));
    }
    auto db = open_trading_db_file(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(*db->user_version(), 12);
}

TEST(TradingDb, NegativeVersionRunsEveryBatchAndAFailedBatchStopsAtTheLastGoodOne) {
    TempDir dir;
    auto path = (dir.path() / "trading.db").string();
    {
        auto db = sql::Db::open(path);
        ASSERT_TRUE(db->set_user_version(-3));
    }
    {
        auto db = open_trading_db_file(path);
        ASSERT_TRUE(db) << db.error().message;
        EXPECT_EQ(*db->user_version(), 10);
    }
    // A version-6 file whose commands already has in_flight_est: batch 7 fails, the file stays at 6.
    auto path2 = (dir.path() / "t2.db").string();
    {
        auto db = open_trading_db_file(path2);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("ALTER TABLE commands DROP COLUMN stop_repair; PRAGMA user_version = 6"));
    }
    auto bad = open_trading_db_file(path2);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("in_flight_est"), std::string::npos) << bad.error().message;
    auto raw = sql::Db::open(path2);
    EXPECT_EQ(*raw->user_version(), 6);
}

TEST(TradingDb, RowReaders) {
    TempDir dir;
    auto db = open_trading_db(dir.path());
    ASSERT_TRUE(db);
    EXPECT_EQ(*command_by_id(*db, "none"), std::nullopt);
    ASSERT_TRUE(db->exec("INSERT INTO commands (id, source, wire, state, created_at, filled_lots, ticket) "
                         "VALUES ('a', 's', 'BUY|X|1|0|0|0|c', 'done', 5, 2, 77)"));
    auto row = command_by_id(*db, "a");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->filled_lots, 2.0);
    EXPECT_EQ((*row)->ticket, 77);
    EXPECT_EQ((*row)->dispatched_at, std::nullopt);
    ASSERT_TRUE(db->exec("UPDATE commands SET ticket = 'x' WHERE id = 'a'"));
    auto bad = command_by_id(*db, "a");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("ticket"), std::string::npos);
    // Names compare without ASCII case; a missing one is named.
    auto st = db->prepare("SELECT 1 AS Created_AT");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*column_index(*st, "created_at"), 0);
    EXPECT_EQ(column_index(*st, "wire").error().message, "Invalid column name: wire");
}

TEST(TradingDb, LockRollsBackATransactionLeftOpen) {
    TempDir dir;
    auto db = open_trading_db(dir.path());
    ASSERT_TRUE(db);
    EngineDb edb(std::move(*db));
    {
        auto g = edb.lock();
        ASSERT_TRUE(g->exec("BEGIN; INSERT INTO no_stop_told VALUES ('a', 1, 1)"));
    }
    auto g = edb.lock();
    EXPECT_EQ(**g->query_int("SELECT COUNT(*) FROM no_stop_told"), 0);
    EXPECT_TRUE(g->exec("INSERT INTO no_stop_told VALUES ('a', 1, 1)"));
}

}  // namespace
}  // namespace corvane::engine
