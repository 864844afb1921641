#include "agents/scorecard/track_records.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

class TrackRecordsTest : public records::testing::HistoryDbTest {
protected:
    void brief(std::int64_t at, const char* day, const std::string& technicals, const std::string& brief_json,
               const char* status = "ok") {
        run(fmt::format("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols, technicals, brief) "
                        "VALUES ({}, '{}', '{}', 'manual', 'p', '[]', '{}', '{}')",
                        at, day, status, technicals, brief_json));
    }
    static std::string tech(double close, double high, double low) {
        return fmt::format(R"([{{"symbol":"eurusd","timeframes":[{{"timeframe":"H4","close":1}},{{"timeframe":"D1","close":{}}}],"prev_day":{{"high":{},"low":{}}}}},{{"symbol":"EURUSD","timeframes":[{{"timeframe":"D1","close":99}}]}}])",
                           close, high, low);
    }
};

TEST_F(TrackRecordsTest, D1Close) {
    auto t = parse_json(tech(1.25, 0, 0));
    EXPECT_EQ(d1_close_of(*t, "EURUSD"), 1.25);  // the first entry of the symbol decides
    EXPECT_FALSE(d1_close_of(*t, "GBPUSD"));
    EXPECT_FALSE(d1_close_of(Json::object(), "EURUSD"));
    auto no_d1 = parse_json(R"([{"symbol":"X","timeframes":[{"timeframe":"H1","close":1}]},{"symbol":"X","timeframes":[{"timeframe":"D1","close":2}]}])");
    EXPECT_FALSE(d1_close_of(*no_d1, "x"));
}

TEST_F(TrackRecordsTest, BiasAgainstTheNextBriefedDay) {
    const std::string calls =
        R"({"symbols":[{"symbol":"EURUSD","bias":"bullish","confidence":"high"},{"symbol":"EURUSD","bias":"bearish"},)"
        R"({"symbol":"EURUSD","bias":"Bullish"},{"symbol":"EURUSD","bias":"neutral"}]})";
    brief(100, "2026-03-02", tech(1.0, 0, 0), R"({"symbols":[]})");
    brief(200, "2026-03-02", tech(1.0, 0, 0), calls);  // the later brief of the day counts
    brief(300, "2026-03-04", tech(1.02, 0, 0), calls);
    brief(350, "2026-03-05", tech(1.02, 0, 0), "{}", "failed");
    brief(400, "2026-03-06", "not json", "{}");
    auto rec = brief_bias_record(shared(), 0);
    ASSERT_TRUE(rec) << rec.error().message;
    EXPECT_EQ(rec->overall.calls, 2u);
    EXPECT_EQ(rec->overall.hits, 1u);
    EXPECT_NEAR(rec->overall.avg_move_pct, 2.0, 1e-9);
    EXPECT_EQ(rec->by_confidence.at("high").hits, 1u);
    EXPECT_EQ(rec->by_confidence.at("low").hits, 0u);
    EXPECT_EQ(rec->by_symbol.at("EURUSD").calls, 2u);

    auto empty = brief_bias_record(shared(), 1000);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->overall.calls, 0u);
    const std::string json = track_records_json({}, *empty, {});
    EXPECT_EQ(json,
              R"({"news":{"by_horizon":{},"by_importance":{},"by_source":{}},"briefs":{"by_symbol":{},"by_confidence":{},)"
              R"("overall":{"calls":0,"hits":0,"avg_move_pct":0.0}},"ideas":{"ideas":0,"wins":0,"losses":0,"open":0,)"
              R"("stated_prob_pct":0.0,"actual_win_pct":0.0,"by_bucket":{}}})");
}

TEST_F(TrackRecordsTest, TradeIdeasAgainstTheFollowingDays) {
    const std::string ideas =
        R"({"symbols":[{"symbol":"EURUSD","trade_idea":{"direction":"long","stop":1.0,"target":1.2,"probability":65}},)"
        R"({"symbol":"EURUSD","trade_idea":{"direction":"LONG","stop":1.3,"target":1.05}},)"
        R"({"symbol":"EURUSD","trade_idea":{"direction":"long","stop":0.5,"target":2.0,"probability":55}},)"
        R"({"symbol":"EURUSD","trade_idea":{"direction":"none","stop":1,"target":2}},)"
        R"({"symbol":"EURUSD","trade_idea":{"direction":"long","stop":0,"target":2}}]})";
    brief(100, "d1", tech(1, 0, 0), ideas);
    brief(200, "d2", "[]", "{}");
    brief(300, "d3", tech(1, 1.25, 0.99), R"({"symbols":[{"symbol":"EURUSD","trade_idea":{"direction":"short","stop":2,"target":1}}]})");
    auto rec = brief_ideas_record(shared(), 0);
    ASSERT_TRUE(rec) << rec.error().message;
    EXPECT_EQ(rec->ideas, 4u);
    EXPECT_EQ(rec->losses, 1u);  // low <= stop comes first on the day that also reaches the target
    EXPECT_EQ(rec->wins, 1u);    // "LONG" is judged as a short: low 0.99 <= target 1.05
    EXPECT_EQ(rec->open, 2u);    // neither level touched; the last day's idea has no days after it
    EXPECT_EQ(rec->stated_prob_pct, 32.5);
    EXPECT_EQ(rec->actual_win_pct, 50.0);
    EXPECT_EQ(rec->by_bucket.at("60%+").calls, 1u);
    EXPECT_EQ(rec->by_bucket.at("<50%").hits, 1u);
}

TEST_F(TrackRecordsTest, TextForTheLead) {
    constexpr std::int64_t kDay = 86'400'000;
    const std::int64_t now = 3000 * kDay;
    EXPECT_EQ(track_record_text(shared(), now - 90 * kDay, now),
              "News direction calls vs. price:\nMorning brief bias vs. next day's close:\n  overall: no data");
    for (int i = 0; i < 3; ++i) {
        run(fmt::format("INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, "
                        "status, sl_points, tp_points, probability, model) VALUES ({}, {}, 'open', 'EURUSD', 'BUY', "
                        "'high', '', 0, 'pending', 100, 200, 0.6, {})",
                        i + 1, now - (i + 1) * kDay, i == 2 ? "'trend desk (code)'" : "NULL"));
        run(fmt::format("INSERT INTO proposal_outcomes (proposal_id, scored_ms, outcome, r) VALUES ({}, 1, '{}', {})", i + 1,
                        i == 0 ? "win" : "loss", i == 0 ? 2 : -1));
    }
    const std::string text = track_record_text(shared(), now - 90 * kDay, now);
    EXPECT_NE(text.find("\nLead proposal scorecard (your own ideas only, not the trend desk's or the trader's rules'; 90 "
                        "days, replayed on M15 bars, stop first when a bar touches both): 2 scored, 1 won, 1 lost, 0 timed "
                        "out; average +0.50R; 2 distinct idea(s) scored so far"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  high confidence: 2 scored, avg +0.50R\n  With a target: won 50% vs 33% for random entries"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Your stated probabilities"), std::string::npos);  // 2 of the lead's: no calibration line
}

}  // namespace
}  // namespace corvane::scorecard
