#include <gtest/gtest.h>

#include "agents/records/rule_versions.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
namespace {

Result<RuleVersion> read_select(sql::Db& db, const std::string& columns) {
    auto st = db.prepare("SELECT " + columns);
    EXPECT_TRUE(st.has_value());
    auto row = st->step();
    EXPECT_TRUE(row.has_value() && *row);
    return read_rule_version_row(*st);
}

TEST(RuleVersionRow, TypesNullsAndJsonFallback) {
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db.has_value());
    auto v = read_select(*db, "1, 2, 3, 'not json', 'h', 'b', 'n', 5, 'a', 'e', 'o', 2");
    ASSERT_TRUE(v.has_value()) << v.error().message;
    EXPECT_TRUE(v->config.is_null());
    EXPECT_TRUE(v->created_at_upgrade);
    EXPECT_EQ(v->engine_note, "e");
    EXPECT_EQ(v->created_ms, 5);
    v = read_select(*db, R"(1, 2, 3, '{"name":"x"}', 'h', 'b', 'n', 5, 'a', 'e', 'o', 0)");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->config["name"], "x");
    EXPECT_FALSE(v->created_at_upgrade);
    EXPECT_FALSE(read_select(*db, "1, 2, 3, '{}', 'h', 'b', 'n', 5, 'a', NULL, 'o', 0").has_value());
    EXPECT_FALSE(read_select(*db, "1, 2, 3.5, '{}', 'h', 'b', 'n', 5, 'a', 'e', 'o', 0").has_value());
    EXPECT_FALSE(read_select(*db, "1, 2, 3, '{}', 'h', 'b', 'n', 5, 'a', 'e', 'o', '1'").has_value());

    EXPECT_EQ(value_unwrap_or(Json(7), Json("fallback")), Json(7));
    EXPECT_EQ(value_unwrap_or(fail("no"), Json("fallback")), Json("fallback"));
}

}  // namespace
}  // namespace corvane::records
