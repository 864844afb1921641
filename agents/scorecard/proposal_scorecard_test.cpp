#include "agents/scorecard/proposal_scorecard.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

constexpr std::int64_t kDay = 86'400'000;

ScoredProposal proposal(std::int64_t id, std::int64_t at, const char* outcome, double r) {
    ScoredProposal p;
    p.id = id;
    p.created_at = at;
    p.symbol = "EURUSD";
    p.side = "BUY";
    p.confidence = "high";
    p.status = "pending";
    p.sl_points = 100;
    p.tp_points = 200;
    p.outcome = outcome;
    p.r = r;
    return p;
}

TEST(ProposalScorecard, EmptyWindow) {
    const auto s = build_proposal_scorecard({}, 90);
    EXPECT_EQ(s.verdict, "too_early");
    EXPECT_EQ(s.verdict_text,
              "0 distinct idea(s) scored so far (0 proposals; a repeat counts once). At least 20 are needed before the "
              "record says anything: until then, treat the lead's ideas as unproven.");
    const std::string json = proposal_scorecard_json(s);
    EXPECT_EQ(json.rfind(R"({"days":90,"proposals":0,"scored":0,"running":0,"no_data":0,"overall":{"key":"All","n":0,)"
                         R"("wins":0,"losses":0,"timeouts":0,"win_pct":null,"avg_r":null,"total_r":0.0,"low_r":null,)"
                         R"("high_r":null},"profitable_pct":null,"t_stat":null,"ideas_scored":0,"t_critical":null,)"
                         R"("bracket_n":0,"bracket_win_pct":null,"chance_win_pct":null,"chance_z":null,"verdict":"too_early",)",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find(R"("by_maker":[],"brier_n":0,"brier":null,"brier_base":null,"brier_skill":null,"calibration":[],)"
                        R"("execution":{"n":0,"avg_slippage_points":null,"avg_shortfall_points":null,)"
                        R"("worst_shortfall_points":null,"by_symbol":[]},"recent":[]})"),
              std::string::npos)
        << json;
}

TEST(ProposalScorecard, IdeasBracketAndVerdict) {
    std::vector<ScoredProposal> rows;
    // 20 ideas a day apart, each win or loss; plus a repeat of the first within 12 hours.
    for (int i = 0; i < 20; ++i) rows.push_back(proposal(i + 1, i * kDay, i % 4 == 0 ? "loss" : "win", i % 4 == 0 ? -1 : 2));
    rows.push_back(proposal(100, 3'600'000, "win", 2));
    rows.push_back(proposal(101, 5 * kDay + 1, "", 0));
    rows.push_back(proposal(102, 5 * kDay + 2, "nodata", 0));
    auto timeout = proposal(103, 40 * kDay, "timeout", 0.5);
    timeout.tp_points = 0;
    timeout.probability = 0.4;
    rows.push_back(timeout);
    const auto s = build_proposal_scorecard(rows, 90);
    EXPECT_EQ(s.proposals, 24u);
    EXPECT_EQ(s.scored, 22u);
    EXPECT_EQ(s.running, 1u);
    EXPECT_EQ(s.no_data, 1u);
    EXPECT_EQ(s.ideas_scored, 21u);
    EXPECT_EQ(s.bracket_n, 20u);               // the timeout without a target stays out
    EXPECT_EQ(s.bracket_win_pct, 75.0);
    EXPECT_EQ(s.chance_win_pct, 33.3);         // 100 / (100 + 200)
    EXPECT_EQ(s.chance_z, 3.95);  // (15 - 6.667) / sqrt(20 x 2/9)
    EXPECT_EQ(s.t_critical, 1.72);
    EXPECT_EQ(s.verdict, "edge");
    EXPECT_EQ(s.verdict_text.rfind("Over 21 distinct ideas (22 proposals) the lead averaged +1.21R per idea", 0), 0u)
        << s.verdict_text;
    EXPECT_EQ(s.brier_n, 1u);
    EXPECT_EQ(s.brier, 0.36);  // the timeout with no target and r > 0 counts as a hit
    EXPECT_FALSE(s.brier_skill);
    ASSERT_EQ(s.calibration.size(), 1u);
    EXPECT_EQ(s.calibration[0].range, "40-60%");
    EXPECT_EQ(s.recent.front().id, 103);
}

TEST(ProposalScorecard, GroupingsAndFlatResults) {
    std::vector<ScoredProposal> rows;
    for (int i = 0; i < 20; ++i) {
        auto p = proposal(i + 1, i * kDay, "win", 2);
        p.confidence = i < 3 ? "Medium" : i < 6 ? "low" : "high";
        p.status = i < 2 ? "executed" : "rejected";
        p.decided_by = i == 0 ? std::optional<std::string>("auto") : std::nullopt;
        p.model = i == 5 ? std::optional<std::string>("trend desk") : std::nullopt;
        if (i == 7) p.rule_fired = true;
        rows.push_back(p);
    }
    const auto s = build_proposal_scorecard(rows, 30);
    EXPECT_EQ(s.t_stat, 0.0);
    EXPECT_EQ(s.verdict, "no_edge");
    auto keys = [](const std::vector<PaperGroup>& v) {
        std::vector<std::string> k;
        for (const auto& g : v) k.push_back(fmt::format("{}:{}", g.key, g.n));
        return k;
    };
    EXPECT_EQ(keys(s.by_confidence), (std::vector<std::string>{"high:14", "low:3", "Medium:3"}));
    EXPECT_EQ(keys(s.by_decision), (std::vector<std::string>{"Taken by you:1", "Taken by auto mode:1", "Turned down:18"}));
    EXPECT_EQ(keys(s.by_rule), (std::vector<std::string>{"Signal fired:1", "Not checked:19"}));
    EXPECT_EQ(keys(s.by_maker), (std::vector<std::string>{"The lead:19", "Trend desk:1"}));
    EXPECT_EQ(keys(s.by_prompt), (std::vector<std::string>{"before 2026-11-08:20"}));
}

class ExecutionSummaryTest : public records::testing::HistoryDbTest {};

TEST_F(ExecutionSummaryTest, AveragesAndLoad) {
    run("INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, "
        "slippage_points, shortfall_points, sl_points, tp_points) VALUES "
        "(10, 'open', 'EURUSD', 'BUY', 'high', '', 0, 'executed', 1.25, 3, 100, 200), "
        "(11, 'open', 'EURUSD', 'SELL', 'high', '', 0, 'executed', NULL, 5, 100, 200), "
        "(12, 'open', 'GBPUSD', 'SELL', 'low', '', 0, 'executed', 0.5, NULL, 100, 0), "
        "(13, 'open', 'GBPUSD', 'SELL', 'low', '', 0, 'pending', 9, 9, 100, 0)");
    const auto e = load_execution_summary(shared(), 0);
    EXPECT_EQ(e.n, 3u);
    EXPECT_EQ(e.avg_slippage_points, 0.9);
    EXPECT_EQ(e.avg_shortfall_points, 4.0);
    EXPECT_EQ(e.worst_shortfall_points, 5.0);
    ASSERT_EQ(e.by_symbol.size(), 1u);
    EXPECT_EQ(std::get<0>(e.by_symbol[0]), "EURUSD");
    run("INSERT INTO proposal_outcomes (proposal_id, scored_ms, outcome, r) VALUES (1, 1, 'win', 2)");
    auto rows = load_scored_proposals(shared(), 11);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 3u);
    rows = load_scored_proposals(shared(), 0);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].outcome, "win");
    EXPECT_EQ((*rows)[1].outcome, "");
}

}  // namespace
}  // namespace corvane::scorecard
