#include "agents/backtest/track_record.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

class TrackRecordTest : public records::testing::HistoryDbTest {
protected:
    // An analysed item with its reactions: the base price at horizon "0" (measured at `at`) and the
    // later prices.
    void item(std::optional<std::int64_t> feed, const char* importance, const std::string& impacts,
              const std::string& symbol, double base, std::vector<std::pair<const char*, double>> later,
              std::int64_t at = 1000) {
        static int n = 0;
        run(fmt::format("INSERT INTO news_items (feed_id, guid, title, fetched_ms, status) VALUES ({}, 'g{}', 't', 1, "
                        "'done')",
                        feed ? std::to_string(*feed) : "NULL", n++));
        const auto id = num("SELECT max(id) FROM news_items");
        run(fmt::format("INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, "
                        "horizon, impacts) VALUES ({}, 1, 'p', 1, '{}', 's', 'days', '{}')",
                        id, importance, impacts));
        run(fmt::format("INSERT INTO news_reactions VALUES ({}, '{}', '0', {}, {})", id, symbol, at, base));
        for (const auto& [h, p] : later)
            run(fmt::format("INSERT INTO news_reactions VALUES ({}, '{}', '{}', {}, {})", id, symbol, h, at + 1, p));
    }
    std::int64_t feed(const char* title) {
        run(fmt::format("INSERT INTO feeds (url, title, created_at) VALUES ('https://{}.example', '{}', 1)", title,
                        title));
        return num("SELECT max(id) FROM feeds");
    }
};

TEST_F(TrackRecordTest, TalliesCallsByHorizonImportanceAndSource) {
    const auto fx = feed("FXStreet");
    const std::string bull_eur = R"([{"symbol":"EURUSD","direction":"bullish","magnitude":"high","rationale":"r"}])";
    // +0.1 % at 4h (a hit), -0.2 % at 1h (a miss).
    item(fx, "high", bull_eur, "EURUSD", 1.1, {{"4h", 1.1011}, {"1h", 1.0978}});
    // A bearish call pasted by hand: -0.3 % at 4h, a hit.
    item(std::nullopt, "medium",
         R"([{"symbol":"XAUUSD","direction":"bearish","magnitude":"low","rationale":"r"}])", "XAUUSD", 2000,
         {{"4h", 1994}});
    // Skipped: a neutral first impact for the symbol (a later bullish one does not count), impacts that
    // do not read, a call on another symbol, a base of 0, a base measured before the window.
    item(fx, "high",
         R"([{"symbol":"GBPUSD","direction":"neutral"},{"symbol":"GBPUSD","direction":"bullish"}])", "GBPUSD", 1.3,
         {{"4h", 1.31}});
    item(fx, "high", "not json", "EURUSD", 1.1, {{"4h", 1.2}});
    item(fx, "high", bull_eur, "USDJPY", 150, {{"4h", 151}});
    item(fx, "high", bull_eur, "EURUSD", 0, {{"4h", 1.2}});
    item(fx, "high", bull_eur, "EURUSD", 1.1, {{"4h", 1.2}}, 10);

    auto r = news_call_track_record(shared(), 500);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->by_horizon.size(), 2u);
    const auto& h4 = r->by_horizon.at("4h");
    EXPECT_EQ(h4.calls, 2u);
    EXPECT_EQ(h4.hits, 2u);
    EXPECT_NEAR(h4.avg_move_pct, (0.1 + 0.3) / 2, 1e-9);
    const auto& h1 = r->by_horizon.at("1h");
    EXPECT_EQ(h1.calls, 1u);
    EXPECT_EQ(h1.hits, 0u);
    EXPECT_NEAR(h1.avg_move_pct, 0.2, 1e-9);

    std::vector<std::string> keys;
    for (const auto& [k, t] : r->by_importance) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"high 1h", "high 4h", "medium 4h"}));
    EXPECT_EQ(r->by_importance.at("high 4h").hits, 1u);

    // Only 4h reactions count by source; the hand-pasted item under "Pasted".
    ASSERT_EQ(r->by_source.size(), 2u);
    EXPECT_EQ(r->by_source.at("FXStreet").calls, 1u);
    EXPECT_EQ(r->by_source.at("Pasted").calls, 1u);
    EXPECT_NEAR(r->by_source.at("Pasted").avg_move_pct, 0.3, 1e-9);

    const auto v = news_track_record_value(*r);
    EXPECT_EQ(v["by_source"]["Pasted"]["hits"], 1);
    EXPECT_EQ(v["by_horizon"]["1h"]["calls"], 1);

    // A window after every base: nothing counted.
    auto none = news_call_track_record(shared(), 5000);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, NewsTrackRecord{});
}

TEST_F(TrackRecordTest, DatabaseErrorEndsTheCall) {
    run("DROP TABLE feeds");
    auto r = news_call_track_record(shared(), 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("feeds"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace corvane::backtest
