#include "agents/scorecard/review.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

std::string review_json(const char* lesson, bool with_watch_next = true) {
    return fmt::format(
        R"({{"summary":"s","what_worked":["w"],"what_did_not":[],"lessons":["{}"],{}"score":3}})", lesson,
        with_watch_next ? R"("watch_next":["n"],)" : "");
}

TEST(ReviewRecord, ParsesStrictlyAndYieldsLessons) {
    auto r = parse_review(review_json("cut losers"));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->lessons, std::vector<std::string>{"cut losers"});
    auto missing = parse_review(review_json("x", false));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message.rfind("missing field `watch_next`", 0), 0u);
    auto twice = parse_review(R"({"summary":"a","summary":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message.rfind("duplicate field `summary`", 0), 0u);
    EXPECT_FALSE(parse_review(R"({"summary":1,"what_worked":[],"what_did_not":[],"lessons":[],"watch_next":[]})"));

    EXPECT_EQ(review_lessons({review_json("one"), "{broken", review_json("three")}),
              (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(to_json(string_list_schema("Lessons")),
              R"({"description":"Lessons","items":{"type":"string"},"type":"array"})");
}

class ReviewListTest : public records::testing::HistoryDbTest {};

TEST_F(ReviewListTest, ListsTheThirtyNewest) {
    for (int i = 1; i <= 32; ++i)
        run(fmt::format("INSERT INTO reviews (created_at, period_start_ms, status, provider, review, error) VALUES "
                        "({}, 1, 'ok', 'p', '{}', NULL)",
                        i, review_json("l")));
    run("INSERT INTO reviews (created_at, period_start_ms, status, provider) VALUES (100, 5, 'running', 'q')");
    run(fmt::format("INSERT INTO reviews (created_at, period_start_ms, status, provider, review, error) VALUES "
                    "(99, 5, 'ok', 'q', '{}', NULL)",
                    review_json("l", false)));
    auto rows = list_reviews(shared());
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 30u);
    EXPECT_EQ((*rows)[0].status, "running");
    EXPECT_FALSE((*rows)[0].review);
    EXPECT_FALSE((*rows)[1].review);  // stored text without watch_next
    EXPECT_TRUE((*rows)[2].review);
    EXPECT_EQ(rows->back().created_at, 5);
    const std::string json = review_rows_json({(*rows)[0], (*rows)[2]});
    EXPECT_EQ(json.rfind(R"([{"id":33,"created_at":100,"period_start_ms":5,"status":"running","provider":"q","review":null,"error":null},{"id":32,"created_at":32,"period_start_ms":1,"status":"ok","provider":"p","review":{"summary":"s")", 0), 0u) << json;
    run("UPDATE reviews SET created_at = 'soon' WHERE id = 1");
    EXPECT_FALSE(list_reviews(shared()));
}

TEST_F(ReviewListTest, RecentLessons) {
    constexpr std::int64_t kDay = 86'400'000;
    const std::int64_t now = 400 * kDay;
    auto add = [&](std::int64_t at, const char* status, const std::string& review) {
        run(fmt::format("INSERT INTO reviews (created_at, period_start_ms, status, provider, review) VALUES ({}, 0, "
                        "'{}', 'p', {})",
                        at, status, review.empty() ? "NULL" : "'" + review + "'"));
    };
    auto three = [](const char* tag) {
        return fmt::format(R"({{"summary":"","what_worked":[],"what_did_not":[],"lessons":["{0}1","{0}2","{0}3"],"watch_next":[]}})",
                           tag);
    };
    add(now - 91 * kDay, "ok", three("old"));
    add(now - 30 * kDay, "ok", three("d"));
    add(now - 20 * kDay, "ok", three("c"));
    add(now - 10 * kDay, "ok", three("b"));
    add(now - 5 * kDay, "failed", three("f"));
    add(now - 1 * kDay, "ok", three("a"));
    EXPECT_EQ(recent_review_lessons(shared(), 8, now),
              (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2"}));
    EXPECT_TRUE(recent_review_lessons(shared(), 0, now).empty());
    // A broken newest review is skipped and a successful row without text no longer hides the rest.
    add(now - 2 * kDay, "ok", "{broken");
    add(now - 3 * kDay, "ok", "");
    EXPECT_EQ(recent_review_lessons(shared(), 4, now), (std::vector<std::string>{"a1", "a2", "a3"}));
    add(now, "ok", R"({"summary":"","what_worked":[],"what_did_not":[],"lessons":["line\nbreak"],"watch_next":[]})");
    EXPECT_EQ(recent_review_lessons(shared(), 1, now), std::vector<std::string>{"line break"});
}

}  // namespace
}  // namespace corvane::scorecard
