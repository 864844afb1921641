#include "agents/idea_scorecard/scorecard.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::idea_scorecard {
namespace {

GradedIdea idea(const char* confidence, std::optional<double> r, std::optional<double> mfe = std::nullopt) {
    GradedIdea i;
    i.confidence = confidence;
    i.r = r;
    i.mfe_r = mfe;
    i.symbol = "EURUSD";
    return i;
}

std::vector<const GradedIdea*> refs(const std::vector<GradedIdea>& v) {
    std::vector<const GradedIdea*> out;
    for (const auto& i : v) out.push_back(&i);
    return out;
}

TEST(ScorecardBucket, EdgeCases) {
    const auto none = scorecard_bucket("k", {});
    EXPECT_EQ(none.n, 0u);
    EXPECT_FALSE(none.avg_r || none.sd_r || none.low_r || none.avg_mfe_r);
    EXPECT_TRUE(none.small_sample);

    const std::vector<GradedIdea> one = {idea("", 1.234), idea("", std::nullopt, 5.0)};
    const auto b1 = scorecard_bucket("k", refs(one));
    EXPECT_EQ(b1.n, 1u);
    EXPECT_EQ(b1.avg_r, 1.23);
    EXPECT_FALSE(b1.sd_r || b1.low_r || b1.high_r);
    EXPECT_FALSE(b1.avg_mfe_r);  // the idea with an mfe_r has no result

    const std::vector<GradedIdea> two = {idea("", 1), idea("", -1), idea("", 0)};
    const auto b2 = scorecard_bucket("k", refs(two));
    EXPECT_EQ(b2.n, 3u);
    EXPECT_EQ(b2.up, 1u);
    EXPECT_EQ(b2.down, 1u);
    EXPECT_EQ(b2.avg_r, 0.0);
    EXPECT_EQ(b2.sd_r, 1.0);
    EXPECT_EQ(b2.low_r, -1.69);  // 0 -+ 1 x 2.92 / sqrt 3
    EXPECT_EQ(b2.high_r, 1.69);

    const std::vector<GradedIdea> pair = {idea("", 1), idea("", -1)};
    const auto b3 = scorecard_bucket("k", refs(pair));
    EXPECT_EQ(b3.sd_r, 1.41);
    EXPECT_EQ(b3.low_r, -6.31);
    EXPECT_EQ(b3.high_r, 6.31);

    std::vector<GradedIdea> many(19, idea("", 0.5));
    EXPECT_TRUE(scorecard_bucket("k", refs(many)).small_sample);
    many.push_back(idea("", 0.5));
    EXPECT_FALSE(scorecard_bucket("k", refs(many)).small_sample);
}

TEST(IdeaScorecard, EmptyWindow) {
    const auto s = idea_scorecard_from({}, 0, 90, 10);
    const std::string json = idea_scorecard_json(s);
    EXPECT_EQ(json.rfind(R"({"days":90,"proposals":0,"ideas":0,"scored":0,"running":0,"overall":{"key":"All ideas","n":0,"up":0,)"
              R"("down":0,"avg_r":null,"avg_mfe_r":null,"avg_mae_r":null,"small_sample":true,"sd_r":null,"low_r":null,)"
              R"("high_r":null},"dimensions":[{"id":"confidence","title":"Lead's confidence","buckets":[]},)", 0), 0u) << json;
    EXPECT_NE(json.find(R"({"id":"decision","title":"What became of it","buckets":[]}],"inversion":null,"min_sample":10,)"
                        R"("small_sample":20,"refit_ready":false,"refit_min":200})"),
              std::string::npos)
        << json;
    EXPECT_EQ(s.dimensions.size(), 9u);
}

TEST(IdeaScorecard, BucketOrderAndInversion) {
    std::vector<GradedIdea> ideas;
    for (int i = 0; i < 12; ++i) ideas.push_back(idea("high", i % 2 ? -0.9 : 0.1));  // -0.40
    for (int i = 0; i < 10; ++i) ideas.push_back(idea("low", 0.25));
    ideas.push_back(idea("High", 3));
    ideas.push_back(idea("", std::nullopt));
    auto s = idea_scorecard_from(ideas, 30, 90, 10);
    EXPECT_EQ(s.scored, 23u);
    EXPECT_EQ(s.running, 1u);
    std::vector<std::string> keys;
    for (const auto& b : s.dimensions[0].buckets) keys.push_back(b.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"high", "low", "High", ""}));
    ASSERT_TRUE(s.inversion);
    EXPECT_EQ(s.inversion->rfind("Lead's \"high\" confidence ideas averaged -0.40R over 12 distinct ideas, while its \"low\" ones averaged "
              "+0.25R over 10. So far", 0), 0u) << *s.inversion;
    EXPECT_FALSE(idea_scorecard_from(ideas, 30, 90, 11).inversion);

    std::vector<GradedIdea> three;
    three.push_back(idea("high", -0.5));
    three.push_back(idea("medium", 0.1));
    three.push_back(idea("low", 0.3));
    auto t = idea_scorecard_from(three, 3, 90, 1);
    ASSERT_TRUE(t.inversion);
    EXPECT_NE(t.inversion->find("while its \"low\" ones"), std::string::npos);

    std::vector<GradedIdea> lots(200, idea("x", 1));
    EXPECT_TRUE(idea_scorecard_from(lots, 200, 90, 1).refit_ready);
    lots.pop_back();
    EXPECT_FALSE(idea_scorecard_from(lots, 199, 90, 1).refit_ready);
}

}  // namespace
}  // namespace corvane::idea_scorecard
