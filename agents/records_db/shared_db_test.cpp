#include "agents/records_db/shared_db.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <stdexcept>
#include <thread>

using namespace corvane;
using namespace corvane::records;

namespace {
sql::Db memory_db() {
    auto db = sql::Db::open(":memory:");
    EXPECT_TRUE(db.has_value());
    EXPECT_TRUE(db->exec("CREATE TABLE t (x INTEGER)").has_value());
    return std::move(*db);
}

void fail_inside_transaction(SharedDb& shared) {
    std::thread([&] {
        try {
            auto g = shared.lock();
            ASSERT_TRUE(g->exec("BEGIN").has_value());
            ASSERT_TRUE(g->exec("INSERT INTO t VALUES (1)").has_value());
            throw std::runtime_error("task failed");
        } catch (const std::runtime_error&) {
        }
    }).join();
}
}  // namespace

TEST(SharedDb, LockLeftByAFailedHolderIsTakenOverRolledBackAndReportedOnce) {
    std::vector<std::string> warnings;
    SharedDb shared(memory_db(), [&](const std::string& w) { warnings.push_back(w); });

    fail_inside_transaction(shared);
    EXPECT_TRUE(shared.poisoned());
    {
        auto g = shared.lock();
        // The transaction the failed holder left open is gone, and so is its write.
        EXPECT_NE(sqlite3_get_autocommit(g->handle()), 0);
        EXPECT_EQ(g->query_int("SELECT COUNT(*) FROM t")->value_or(-1), 0);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("recovered a lock that a panic left poisoned: Db at ")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("; its data is used as the failed task left it")) << warnings[0];
    EXPECT_NE(warnings[0].find("shared_db_test.cpp:"), std::string::npos) << warnings[0];

    fail_inside_transaction(shared);
    { auto g = shared.lock(); }
    EXPECT_EQ(shared.recoveries(), 2);
    EXPECT_EQ(warnings.size(), 1u);  // later recoveries are only counted
    EXPECT_FALSE(shared.poisoned());
}

TEST(SharedDb, AGuardDroppedNormallyDoesNotPoison) {
    SharedDb shared(memory_db(), [](const std::string&) { FAIL(); });
    try {
        throw std::runtime_error("unrelated");
    } catch (...) {
        // A lock taken and dropped while an exception is being handled (not unwinding) is fine.
        auto g = shared.lock();
    }
    { auto g = shared.lock(); }
    EXPECT_EQ(shared.recoveries(), 0);
}

TEST(SharedDb, TypedReadsGiveTheirExactErrors) {
    auto db = memory_db();
    auto st = db.prepare("SELECT 4294967296 AS big, -1 AS neg, 3 AS three, 3.0 AS x, NULL AS n, '' AS e");
    ASSERT_TRUE(st.has_value());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(row_get_u32(*st, 0).error().message, "Integer 4294967296 out of range at index 0");
    EXPECT_EQ(row_get_u32(*st, 1).error().message, "Integer -1 out of range at index 1");
    EXPECT_EQ(*row_get_f64(*st, 2), 3.0);
    EXPECT_EQ(row_get_i64(*st, 3).error().message, "Invalid column type Real at index: 3, name: x");
    EXPECT_EQ(row_get_bool(*st, 4).error().message, "Invalid column type Null at index: 4, name: n");
    EXPECT_EQ(row_get_i64(*st, 4).error().message, "Invalid column type Null at index: 4, name: n");
    EXPECT_FALSE(row_get_opt_i64(*st, 4)->has_value());
    EXPECT_FALSE(row_get_opt_string(*st, 4)->has_value());
    EXPECT_EQ(*row_get_string(*st, 5), "");
    EXPECT_EQ(row_get_string(*st, 2).error().message, "Invalid column type Integer at index: 2, name: three");
    EXPECT_EQ(row_get_i64(*st, 7).error().message, "Invalid column index: 7");
    EXPECT_EQ(row_get_opt_f64(*st, 6).error().message, "Invalid column index: 6");
}

TEST(SharedDb, BadUtf8IsRefusedByTheTextRead) {
    auto db = memory_db();
    auto st = db.prepare("SELECT CAST(X'61FF62' AS TEXT)");
    ASSERT_TRUE(*st->step());
    auto r = row_get_string(*st, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("at index 0"), std::string::npos);
}
