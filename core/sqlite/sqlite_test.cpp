#include "core/sqlite/sqlite.hpp"
#include "core/sqlite/error_codes.hpp"

#include <gtest/gtest.h>

namespace corvane::sql {
namespace {

struct SqliteRefusals : ::testing::Test {
    void SetUp() override {
        auto d = Db::open(":memory:");
        ASSERT_TRUE(d) << d.error().message;
        db = std::move(*d);
        ASSERT_TRUE(db.exec("CREATE TABLE t (a INTEGER, b TEXT)"));
    }
    std::int64_t rows() { return **db.query_int("SELECT COUNT(*) FROM t"); }
    Db db;
};

// A second statement in one text is refused before anything runs; what may follow the first
// statement (";", white space, comments) still passes.
TEST_F(SqliteRefusals, SecondStatementIsRefused) {
    for (const char* sql : {"INSERT INTO t (a) VALUES (1); INSERT INTO t (a) VALUES (2)",
                            "INSERT INTO t (a) VALUES (1);DELETE FROM t", "SELECT 1; SELECT 2"}) {
        auto st = db.prepare(sql);
        ASSERT_FALSE(st) << sql;
        EXPECT_EQ(st.error().message, "Multiple statements provided") << sql;
    }
    EXPECT_EQ(rows(), 0);
    auto bad_rest = db.prepare("INSERT INTO t (a) VALUES (1); INSERT INTO nowhere VALUES (2)");
    ASSERT_FALSE(bad_rest);
    EXPECT_EQ(bad_rest.error().message, "no such table: nowhere");
    for (const char* sql : {"INSERT INTO t (a) VALUES (1);", "INSERT INTO t (a) VALUES (1) ;  \n",
                            "INSERT INTO t (a) VALUES (1); -- done", "INSERT INTO t (a) VALUES (1) /* x */ ;;"}) {
        auto st = db.prepare(sql);
        ASSERT_TRUE(st) << sql << ": " << st.error().message;
        EXPECT_TRUE(st->run()) << sql;
    }
    EXPECT_EQ(rows(), 4);
    // The batch form stays for schema steps and pragmas.
    EXPECT_TRUE(db.exec("INSERT INTO t (a) VALUES (5); INSERT INTO t (a) VALUES (6);"));
    EXPECT_EQ(rows(), 6);
}

TEST_F(SqliteRefusals, UniqueViolationCarriesItsCode) {
    ASSERT_TRUE(db.exec("CREATE TABLE u (name TEXT NOT NULL UNIQUE COLLATE NOCASE, n INTEGER NOT NULL)"));
    ASSERT_TRUE(db.run("INSERT INTO u (name, n) VALUES (?1, 1)", "a"));
    auto clash = db.run("INSERT INTO u (name, n) VALUES (?1, 2)", "A");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().code, kConstraintUnique);
    // Another constraint keeps the message alone.
    auto null = db.run("INSERT INTO u (name, n) VALUES (?1, NULL)", "b");
    ASSERT_FALSE(null);
    EXPECT_TRUE(null.error().code.empty());
    EXPECT_NE(null.error().message.find("NOT NULL"), std::string::npos);
}

TEST_F(SqliteRefusals, ExecuteThatGivesRowsIsRefused) {
    ASSERT_TRUE(db.run("INSERT INTO t (a) VALUES (?1)", 1));
    for (const char* sql : {"SELECT a FROM t", "INSERT INTO t (a) VALUES (2) RETURNING a"}) {
        auto r = db.run(sql);
        ASSERT_FALSE(r) << sql;
        EXPECT_EQ(r.error().message, "Execute returned results - did you mean to call query?") << sql;
    }
    // A query still reads its rows.
    EXPECT_EQ(**db.query_int("SELECT MIN(a) FROM t"), 1);
}

TEST_F(SqliteRefusals, WrongParameterCountFailsBeforeAnythingRuns) {
    struct Case {
        int given;
        const char* message;
    };
    const Case cases[] = {
        {0, "Wrong number of parameters passed to query. Got 0, needed 2"},
        {1, "Wrong number of parameters passed to query. Got 1, needed 2"},
        {3, "Wrong number of parameters passed to query. Got 3, needed 2"},
        {4, "Wrong number of parameters passed to query. Got 3, needed 2"},
    };
    const char* sql = "INSERT INTO t (a, b) VALUES (?1, ?2)";
    for (const auto& c : cases) {
        Status r;
        switch (c.given) {
            case 0: r = db.run(sql); break;
            case 1: r = db.run(sql, 1); break;
            case 3: r = db.run(sql, 1, "x", 3); break;
            default: r = db.run(sql, 1, "x", 3, 4); break;
        }
        ASSERT_FALSE(r) << c.given;
        EXPECT_EQ(r.error().message, c.message);
    }
    auto none = db.query_int("SELECT COUNT(*) FROM t WHERE a = ?1");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "Wrong number of parameters passed to query. Got 0, needed 1");
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(db.run(sql, 1, "x"));
    EXPECT_EQ(rows(), 1);

    // A bind SQLite refuses (an index past the count) fails the step instead of being ignored; a
    // reset clears it.
    auto st = db.prepare(sql);
    ASSERT_TRUE(st);
    st->bind(1, 2).bind(2, "y").bind(3, 9);
    auto refused = st->run();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "column index out of range");
    st->reset();
    st->bind_all(2, "y");
    EXPECT_TRUE(st->run());
    EXPECT_EQ(rows(), 2);
}

}  // namespace
}  // namespace corvane::sql
