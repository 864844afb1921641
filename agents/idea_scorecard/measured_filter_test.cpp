#include "agents/idea_scorecard/measured_filter.hpp"

#include <gtest/gtest.h>

#include "agents/desk/proposal.hpp"
#include "core/settings/sections.hpp"

namespace corvane::idea_scorecard {
namespace {

ScorecardBucket bucket(const char* key, std::uint32_t n, std::optional<double> avg, std::optional<double> sd) {
    ScorecardBucket b;
    b.key = key;
    b.n = n;
    b.avg_r = avg;
    b.sd_r = sd;
    return b;
}

std::vector<ScorecardDimension> dims(std::vector<ScorecardBucket> buckets) {
    return {{"quality", "q", {bucket("high", 99, 9, 0.1)}}, {"confidence", "c", std::move(buckets)}};
}

TEST(MeasuredFilter, Applies) {
    desk::Proposal p;
    p.kind = "open";
    settings::DeskSettings s;
    s.auto_measured_filter = true;
    s.auto_confidence_basis = "quality";
    s.auto_min_quality = 0;
    EXPECT_FALSE(measured_filter_applies(p, s));
    s.auto_min_quality = 60;
    EXPECT_TRUE(measured_filter_applies(p, s));
    s.auto_confidence_basis = "measured";
    EXPECT_TRUE(measured_filter_applies(p, s));
    p.model = "trend desk (code)";
    EXPECT_FALSE(measured_filter_applies(p, s));
    p.model.reset();
    p.kind = "close";
    EXPECT_FALSE(measured_filter_applies(p, s));
    p.kind = "open";
    s.auto_measured_filter = false;
    EXPECT_FALSE(measured_filter_applies(p, s));
}

TEST(MeasuredFilter, HolmStepDown) {
    // p(high) ~ 0.018 <= 0.05 / 2 passes; p(medium) ~ 0.39 > 0.05 fails.
    auto d = dims({bucket("medium", 30, 0.05, 1.0), bucket("high", 30, 0.40, 1.0), bucket("High", 50, 2, 0.1)});
    EXPECT_EQ(measured_confidence_labels(d, 10, 0), std::vector<std::string>{"high"});
    // A flat bucket above the floor has p = 0 and passes when it is first.
    EXPECT_EQ(measured_confidence_labels(dims({bucket("low", 5, 0.5, 0.0)}), 1, 0.2), std::vector<std::string>{"low"});
    // min_sample 1 counts as 2; find_confidence_bucket returns any size.
    auto one = dims({bucket("high", 1, 3, std::nullopt)});
    EXPECT_TRUE(measured_confidence_labels(one, 1, 0).empty());
    ASSERT_TRUE(find_confidence_bucket(one, "high"));
    EXPECT_EQ(find_confidence_bucket(one, "high")->n, 1u);
    EXPECT_FALSE(find_confidence_bucket(one, "High"));
    EXPECT_TRUE(measured_confidence_labels({}, 10, 0).empty());
    // Both significant: both pass, in bucket order.
    auto both = dims({bucket("high", 40, 0.8, 1.0), bucket("medium", 40, 0.7, 1.0)});
    EXPECT_EQ(measured_confidence_labels(both, 10, 0), (std::vector<std::string>{"high", "medium"}));
    EXPECT_EQ(confidence_rank("High"), 0);
    EXPECT_EQ(confidence_rank("medium"), 1);
    EXPECT_EQ(confidence_rank("high"), 2);
    EXPECT_TRUE(label_listed("high", {"low", "high"}));
    EXPECT_FALSE(label_listed("High", {"low", "high"}));
}

TEST(MeasuredFilter, ProposalFeatures) {
    desk::Proposal p;
    p.confidence = "High";
    p.symbol = " eurusd ";
    p.created_at = 7 * 3'600'000;
    const auto f = proposal_idea_features(p);
    EXPECT_EQ(f, (std::vector<IdeaFeature>{{"confidence", "High"},
                                           {"quality", "Not graded"},
                                           {"probability", "Not stated"},
                                           {"symbol", "EURUSD"},
                                           {"session", "London"},
                                           {"prompt", "before 2026-11-08"}}));
}

}  // namespace
}  // namespace corvane::idea_scorecard
