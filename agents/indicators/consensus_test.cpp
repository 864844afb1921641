#include "agents/indicators/consensus.hpp"

#include <gtest/gtest.h>

namespace corvane::indicators {
namespace {

IndicatorReading reading(std::optional<double> vote, std::string label,
                         IndicatorStyle style = IndicatorStyle::Trend) {
    IndicatorReading r;
    r.has_vote = vote.has_value();
    r.vote = vote.value_or(0);
    r.label = std::move(label);
    r.style = style;
    return r;
}

TEST(IndicatorConsensus, ScoresLabelsAndCounts) {
    EXPECT_EQ(indicator_consensus({}), (Consensus{"mixed", 0, 0, 0, 0}));
    const std::vector<IndicatorReading> ctx{reading(0, "context", IndicatorStyle::Context)};
    EXPECT_EQ(indicator_consensus(ctx), (Consensus{"mixed", 0, 0, 0, 0}));

    struct Case {
        std::vector<IndicatorReading> panel;
        Consensus want;
    };
    const Case cases[] = {
        {{reading(0.5, "bullish"), reading(0.3, "bullish")}, {"strong bullish", 2, 0, 0, 40}},
        {{reading(0.25, "bullish"), reading(0.0, "neutral")}, {"mixed", 1, 0, 1, 13}},
        {{reading(-0.25, "bearish"), reading(-0.5, "bearish")}, {"bearish", 0, 2, 0, -38}},
        {{reading(0.1, "bullish"), reading(0.1, "bullish"), reading(0.1, "bullish")}, {"mixed", 3, 0, 0, 10}},
        {{reading(0.2, "Bullish"), reading(std::nullopt, "bullish")}, {"bullish", 0, 0, 1, 20}},
        {{reading(-1, "bearish"), reading(-0.5, "bearish", IndicatorStyle::Reversion)}, {"strong bearish", 0, 2, 0, -75}},
    };
    for (const Case& c : cases) EXPECT_EQ(indicator_consensus(c.panel), c.want) << c.want.score;
    EXPECT_EQ(consensus_json_text({"bullish", 1, 2, 3, 15}),
              R"({"bullish":1,"bearish":2,"neutral":3,"score":15,"label":"bullish"})");
}

}  // namespace
}  // namespace corvane::indicators
