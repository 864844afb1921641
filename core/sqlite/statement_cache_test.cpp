#include <sqlite3.h>

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"

namespace corvane::sql {
namespace {

// Statements alive on the connection, and how many of them are stepped but not reset.
std::pair<int, int> statements(Db& db) {
    int alive = 0, busy = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) {
        ++alive;
        busy += sqlite3_stmt_busy(s) ? 1 : 0;
    }
    return {alive, busy};
}

TEST(StatementCache, TheHelpersReuseOneResetStatementPerText) {
    auto db = Db::open(":memory:");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(db->run("INSERT INTO t (k, v) VALUES (?1, ?2)", i, std::to_string(i)));
    for (int i = 0; i < 100; ++i) {
        auto v = db->query_text("SELECT v FROM t WHERE k = ?1", i);
        ASSERT_TRUE(v && *v);
        EXPECT_EQ(**v, std::to_string(i));
    }
    EXPECT_EQ(**db->query_int("SELECT COUNT(*) FROM t WHERE k >= ?1", 50), 50);
    EXPECT_FALSE(*db->query_int("SELECT k FROM t WHERE k > ?1", 1000));  // no row, and no binding left over
    EXPECT_EQ(statements(*db), std::make_pair(4, 0));  // one per text, none left open on a row

    // A text already lent (a call inside a call) gets a statement of its own for that call.
    {
        auto outer = db->lease("SELECT v FROM t WHERE k = ?1");
        ASSERT_TRUE(outer);
        outer->stmt().bind_all(7);
        ASSERT_TRUE(*outer->stmt().step());
        EXPECT_EQ(**db->query_text("SELECT v FROM t WHERE k = ?1", 8), "8");
        EXPECT_EQ(outer->stmt().text(0), "7");
        EXPECT_EQ(statements(*db), std::make_pair(4, 1));
    }
    EXPECT_EQ(statements(*db), std::make_pair(4, 0));

    // A text that does not prepare is refused and kept nowhere; a moved connection keeps its statements.
    EXPECT_FALSE(db->query_int("SELECT nothing FROM nowhere"));
    Db moved = std::move(*db);
    EXPECT_EQ(**moved.query_int("SELECT COUNT(*) FROM t WHERE k >= ?1", 90), 10);
    EXPECT_EQ(statements(moved), std::make_pair(4, 0));
    // A schema change behind a kept statement is picked up.
    ASSERT_TRUE(moved.exec("ALTER TABLE t ADD COLUMN w INTEGER DEFAULT 3"));
    EXPECT_EQ(**moved.query_text("SELECT v FROM t WHERE k = ?1", 5), "5");
}

}  // namespace
}  // namespace corvane::sql
