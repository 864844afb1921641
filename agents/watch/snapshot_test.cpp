#include "agents/watch/snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agents/records/test_db.hpp"

namespace corvane::watch {
namespace {

WatchSnapshot sample() {
    WatchSnapshot s;
    s.at_ms = 1700000000000;
    s.scores["EURUSD"] = {35, "up"};
    s.positions["42"] = {"EURUSD", "BUY", WatchZone::NearStop, std::nullopt, 7};
    s.orders = {"a"};
    s.news_high = {{5, "ECB \"hikes\""}};
    s.heat_pct = 2.5;
    s.heat_cap_pct = 5;
    s.prices["EURUSD"] = {1.1, std::numeric_limits<double>::quiet_NaN()};
    s.backed = std::map<std::string, std::string>{};
    s.news_symbols[123] = {"EURUSD"};
    s.pending = {{9, "open", "GBPUSD", false}};
    s.news_urgent = {5};
    return s;
}

TEST(WatchSnapshotJson, WritesTheFourteenKeysAndReadsThemBack) {
    const std::string text = watch_snapshot_json(sample());
    EXPECT_EQ(text,
              "{\"at_ms\":1700000000000,\"scores\":{\"EURUSD\":[35,\"up\"]},\"positions\":{\"42\":{\"symbol\":\"EURUSD\","
              "\"side\":\"BUY\",\"zone\":\"near_stop\",\"r\":null,\"magic\":7}},\"orders\":[\"a\"],\"news_high\":[[5,"
              "\"ECB \\\"hikes\\\"\"]],\"brief_day\":null,\"events_soon\":[],\"heat_pct\":2.5,\"heat_cap_pct\":5.0,"
              "\"prices\":{\"EURUSD\":[1.1,null]},\"backed\":{},\"news_symbols\":{\"123\":[\"EURUSD\"]},\"pending\":[{"
              "\"id\":9,\"kind\":\"open\",\"symbol\":\"GBPUSD\",\"decided\":false}],\"news_urgent\":[5]}");
    auto back = parse_watch_snapshot(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->positions, sample().positions);
    EXPECT_TRUE(back->backed && back->backed->empty());  // present but empty stays present
    EXPECT_EQ(back->news_symbols.at(123), std::vector<std::string>{"EURUSD"});
    EXPECT_TRUE(std::isnan(back->prices.at("EURUSD").atr));
    EXPECT_EQ(watch_snapshot_json(*back), text);
}

TEST(WatchSnapshotJson, OptionalKeysDefaultAndReaderErrors) {
    auto minimal = parse_watch_snapshot(
        R"({"news_high":[],"orders":[],"positions":{"1":{"zone":{"past_one_r":null},"side":"SELL","symbol":"X","extra":1}},"scores":{},"at_ms":3,"other":true})");
    ASSERT_TRUE(minimal) << minimal.error().message;
    EXPECT_FALSE(minimal->backed);
    EXPECT_EQ(minimal->heat_cap_pct, 0);
    EXPECT_TRUE(minimal->pending.empty());
    EXPECT_EQ(minimal->positions.at("1").zone, WatchZone::PastOneR);

    struct Case {
        const char* text;
        const char* starts;
    };
    const Case cases[] = {
        {R"({"at_ms":1,"scores":{},"positions":{},"news_high":[]})", "missing field `orders`"},
        {R"({"at_ms":1,"at_ms":2,"scores":{},"positions":{},"orders":[],"news_high":[]})", "duplicate field `at_ms`"},
        {R"({"at_ms":1,"scores":{},"positions":{"1":{"symbol":"X","side":"B","zone":"far"}},"orders":[],"news_high":[]})",
         "unknown variant `far`, expected one of `normal`, `past_one_r`, `near_target`, `near_stop`, `no_stop`, "
         "`unknown`"},
        {R"([1,{},{}])", "invalid length 3, expected struct WatchSnapshot with 14 elements"},
        {R"({"at_ms":1,"scores":{},"positions":{"1":["X","B"]},"orders":[],"news_high":[]})",
         "invalid length 2, expected struct WatchedPosition with 5 elements"},
        {R"({"at_ms":1,"scores":{},"positions":{},"orders":[],"news_high":[],"pending":[[1,"open","X"]]})",
         "invalid length 3, expected struct PendingIdea with 4 elements"},
    };
    for (const auto& c : cases) {
        auto r = parse_watch_snapshot(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << r.error().message;
    }
}

TEST(EventTimeLine, MinutesTruncatedAndNeverNegative) {
    EXPECT_EQ(event_time_line("USD CPI", 1700000000000, 1700000000000 - 119999), "USD CPI at 22:13 UTC (in 1 min)");
    EXPECT_EQ(event_time_line("USD CPI", 1700000000000, 1700000000000 + 60000), "USD CPI at 22:13 UTC (in 0 min)");
    EXPECT_EQ(release_when_text("Old", -1, 0), "Old at 23:59 UTC (in 0 min)");
}

class WatchBaselineTest : public records::testing::HistoryDbTest {};

TEST_F(WatchBaselineTest, StoresAndLoadsTheBaseline) {
    EXPECT_FALSE(load_watch_baseline(shared()));
    ASSERT_TRUE(store_watch_baseline(shared(), sample()));
    auto got = load_watch_baseline(shared());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->at_ms, sample().at_ms);
    run("UPDATE app_kv SET v = '{\"at_ms\":1}' WHERE k = 'desk.watch_baseline'");
    EXPECT_FALSE(load_watch_baseline(shared()));
}

}  // namespace
}  // namespace corvane::watch
