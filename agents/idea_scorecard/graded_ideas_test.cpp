#include "agents/idea_scorecard/graded_ideas.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::idea_scorecard {
namespace {

constexpr std::int64_t kHour = 3'600'000;

IdeaRow row(std::int64_t id, std::int64_t at, const char* symbol = "EURUSD", const char* side = "BUY") {
    IdeaRow r;
    r.id = id;
    r.created_at = at;
    r.symbol = symbol;
    r.side = side;
    r.status = "pending";
    return r;
}

TEST(GradedIdeas, Labels) {
    EXPECT_EQ(quality_grade(75), "A (75+)");
    EXPECT_EQ(quality_grade(74), "B (60-74)");
    EXPECT_EQ(quality_grade(45), "C (45-59)");
    EXPECT_EQ(quality_grade(44), "D (under 45)");
    EXPECT_EQ(quality_grade(-3), "D (under 45)");
    EXPECT_EQ(quality_grade(std::nullopt), "Not graded");
    EXPECT_EQ(probability_band(0.4), "40-60%");
    EXPECT_EQ(probability_band(0.8), "80% and up");
    EXPECT_EQ(probability_band(65), "80% and up");
    EXPECT_EQ(probability_band(0.39), "under 40%");
    EXPECT_EQ(probability_band(0), "Not stated");
    EXPECT_EQ(probability_band(std::nan("")), "Not stated");
    EXPECT_EQ(session_label(7 * kHour - 1), "Asia");
    EXPECT_EQ(session_label(7 * kHour), "London");
    EXPECT_EQ(session_label(12 * kHour), "London + New York");
    EXPECT_EQ(session_label(20 * kHour + 59 * 60'000), "New York");
    EXPECT_EQ(session_label(21 * kHour), "Between sessions");
    EXPECT_EQ(session_label(23 * kHour), "Asia");
    EXPECT_EQ(session_label(-1), "Asia");              // 23:59:59.999 the day before 1970
    EXPECT_EQ(session_label(-13 * kHour), "London");  // 11:00 the day before
    EXPECT_EQ(idea_origin_label(std::nullopt), "The lead");
    EXPECT_EQ(idea_origin_label("rule: rule:  Breakout (code)(code)"), "Rule: Breakout");
    EXPECT_EQ(idea_origin_label("rule: "), "Rule: ");
    EXPECT_EQ(idea_origin_label("trend desk EWMAC blend"), "Trend desk");
    EXPECT_EQ(idea_origin_label("Trend desk"), "The lead");
    EXPECT_EQ(idea_origin_label("rule:Breakout"), "The lead");
}

TEST(GradedIdeas, GroupingIntoDistinctIdeas) {
    EXPECT_TRUE(grade_ideas({}).empty());
    // 11 hours apart (one idea), then 13 hours after the first (a new one).
    auto a = row(1, 0, "eurusd ");
    auto b = row(2, 11 * kHour);
    auto c = row(3, 13 * kHour);
    auto ideas = grade_ideas({c, a, b});
    ASSERT_EQ(ideas.size(), 2u);
    EXPECT_EQ(ideas[0].proposals, 2u);
    EXPECT_EQ(ideas[0].key, "EURUSD|BUY|0");
    EXPECT_EQ(ideas[1].proposals, 1u);

    b.repeat_of = 1;
    EXPECT_EQ(grade_ideas({a, b}).size(), 2u);
    b.repeat_of.reset();

    auto trend = row(4, 60'000);
    trend.model = "trend desk";
    auto other_lead = row(5, 120'000);
    other_lead.model = "model-b";
    EXPECT_EQ(grade_ideas({a, trend, other_lead}).size(), 2u);

    auto acc3 = row(6, 0), acc4 = row(7, 60'000), none = row(8, 120'000), acc3b = row(9, 180'000);
    acc3.account_id = 3;
    acc4.account_id = 4;
    acc3b.account_id = 3;
    EXPECT_EQ(grade_ideas({acc3, acc4}).size(), 2u);
    EXPECT_EQ(grade_ideas({acc3, none, acc3b}).size(), 1u);
}

TEST(GradedIdeas, DecidingProposalAndDecision) {
    auto first = row(1, 0);
    first.outcome = "nodata";
    first.status = "rejected";
    first.quality = 80;
    auto second = row(2, kHour * 8);
    second.outcome = "loss";
    second.r = -1;
    second.mae_r = -1;
    second.status = "executed";
    second.decided_by = "user";
    second.quality = 50;
    second.regime = " Trending";
    auto ideas = grade_ideas({first, second});
    ASSERT_EQ(ideas.size(), 1u);
    const auto& i = ideas[0];
    EXPECT_EQ(i.r, -1.0);
    EXPECT_EQ(i.mae_r, -1.0);
    EXPECT_FALSE(i.mfe_r);
    EXPECT_EQ(i.id, 2);
    EXPECT_EQ(i.created_at, 8 * kHour);
    EXPECT_EQ(i.key, "EURUSD|BUY|0");
    EXPECT_EQ(i.grade, "C (45-59)");
    EXPECT_EQ(i.session, "London");
    EXPECT_EQ(i.decision, "Taken by you");
    EXPECT_EQ(i.regime, "trending");
    EXPECT_EQ(i.model, "Not recorded");
    EXPECT_EQ(i.prompt_version, "before 2026-11-08");
    second.decided_by = "auto";
    EXPECT_EQ(grade_ideas({first, second})[0].decision, "Taken by auto mode");
    first.outcome = "";
    second.outcome = "";
    second.status = "expired";
    auto open = grade_ideas({first, second})[0];
    EXPECT_EQ(open.decision, "Turned down");
    EXPECT_FALSE(open.r);
    EXPECT_EQ(open.id, 1);
}

class IdeaRowsTest : public records::testing::HistoryDbTest {};

TEST_F(IdeaRowsTest, ReadsOpenLeadIdeasOnly) {
    run("INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, status, model, "
        "desk_auto_version) VALUES "
        "(1, 100, 'open', 'EURUSD', 'BUY', 'high', '', 0, 'pending', NULL, 3), "
        "(2, 200, 'open', 'EURUSD', 'SELL', 'low', '', 0, 'pending', 'rule: X (code)', 3), "
        "(3, 300, 'close', 'EURUSD', 'BUY', 'low', '', 0, 'pending', NULL, 3), "
        "(4, 400, 'open', 'EURUSD', '', 'low', '', 0, 'pending', NULL, 3), "
        "(5, 50, 'open', 'GBPUSD', 'SELL', 'medium', '', 0, 'executed', 'm', 4)");
    run("INSERT INTO proposal_outcomes (proposal_id, scored_ms, outcome, r, mfe_r) VALUES (1, 1, 'win', 2, 2.5)");
    auto since = load_idea_rows(shared(), IdeaCondition::CreatedSince, 60);
    ASSERT_TRUE(since) << since.error().message;
    ASSERT_EQ(since->size(), 1u);
    EXPECT_EQ((*since)[0].outcome, "win");
    EXPECT_EQ((*since)[0].mfe_r, 2.5);
    auto version = load_idea_rows(shared(), IdeaCondition::AutoVersion, 4);
    ASSERT_TRUE(version);
    ASSERT_EQ(version->size(), 1u);
    EXPECT_EQ((*version)[0].outcome, "");
    EXPECT_EQ((*version)[0].model, "m");
    run("UPDATE proposals SET confidence = X'00' WHERE id = 5");
    EXPECT_FALSE(load_idea_rows(shared(), IdeaCondition::AutoVersion, 4));
}

}  // namespace
}  // namespace corvane::idea_scorecard
