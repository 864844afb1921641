// The indicator panel on a real history.db: cached bars while MetaTrader is offline, live bars
// stored on the way, the refusals and both tallies.
#include "app/tools/indicator_panel.hpp"

#include <gtest/gtest.h>

#include "agents/indicators/consensus.hpp"
#include "agents/indicators/reading.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"

namespace corvane::app {
namespace {

class IndicatorPanel : public records::testing::HistoryDbTest {
protected:
    IndicatorPanelContext c;
    bool online = false;
    std::vector<std::string> asked;
    Result<market::BarsReply> reply = fail("not asked");

    void SetUp() override {
        HistoryDbTest::SetUp();
        c.history_db = std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {});
        c.link.connected = [this] { return online; };
        c.link.request_bars = [this](const std::string& s, const std::string& tf, std::uint32_t n,
                                     std::uint32_t shift) -> Result<market::BarsReply> {
            asked.push_back(fmt::format("{} {} {} {}", s, tf, n, shift));
            return reply;
        };
        c.agent_set = [] { return std::vector<std::string>{"rsi", "no_such_indicator", "macd"}; };
        c.now_ms = [] { return std::int64_t{1'780'000'000'000}; };
    }
};

TEST_F(IndicatorPanel, CachedBarsOfflineWithBothTallies) {
    auto bars = indicators::testing::make_bars(600, 7, 0);
    ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "H1", 5, "CSV import", bars, 1));
    auto text = indicator_panel(c, " eurusd ", "h1");
    ASSERT_TRUE(text) << text.error().message;
    auto p = parse_json(*text).value();
    EXPECT_TRUE(text->starts_with(R"x({"symbol":"EURUSD","timeframe":"H1","source":"cached history (MetaTrader offline)","bars":500,)x"))
        << text->substr(0, 120);
    EXPECT_EQ(p["last_time"], bars.back().time);
    EXPECT_EQ(p["has_volume"], false);
    const std::vector<market::Bar> last(bars.end() - 500, bars.end());
    const auto readings = indicators::evaluate_indicators(last, "H1", {});
    ASSERT_EQ(p["readings"].size(), readings.size());
    EXPECT_EQ(p["consensus"], parse_json(indicators::consensus_json_text(indicators::indicator_consensus(readings))).value());
    std::vector<indicators::IndicatorReading> agents;
    for (const auto& r : readings)
        if (r.id == "rsi" || r.id == "macd") agents.push_back(r);
    EXPECT_EQ(p["agent_consensus"], parse_json(indicators::consensus_json_text(indicators::indicator_consensus(agents))).value());
    EXPECT_TRUE(asked.empty());
}

TEST_F(IndicatorPanel, LiveBarsAreStoredAndRefusalsAnswer) {
    market::BarsReply good;
    for (const auto& b : indicators::testing::make_bars(40, 3, 12))
        good.records.push_back({{"TIME", b.time}, {"OPEN", fmt::format("{:.5f}", b.open)}, {"HIGH", fmt::format("{:.5f}", b.high)},
                                {"LOW", fmt::format("{:.5f}", b.low)}, {"CLOSE", fmt::format("{:.5f}", b.close)},
                                {"VOLUME", "12"}});
    reply = good;
    online = true;
    auto text = indicator_panel(c, "GBPUSD", "M15");
    ASSERT_TRUE(text) << text.error().message;
    auto p = parse_json(*text).value();
    EXPECT_EQ(p["source"], "MetaTrader (live)");
    EXPECT_EQ(p["bars"], 40);
    EXPECT_EQ(p["has_volume"], true);
    EXPECT_EQ(asked, (std::vector<std::string>{"GBPUSD M15 500 0"}));
    auto series = market::list_bar_series(shared()).value();
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].source, "MetaTrader");
    EXPECT_EQ(series[0].count, 40);

    market::BarsReply err;
    err.ok = false;
    err.code = "UNKNOWN_SYMBOL";
    err.message = "no such market";
    reply = err;
    EXPECT_EQ(indicator_panel(c, "GBPUSD", "M15").error().message, "UNKNOWN_SYMBOL no such market");
    reply = fail("MetaTrader didn't answer");
    EXPECT_EQ(indicator_panel(c, "GBPUSD", "M15").error().message, "MetaTrader didn't answer");

    online = false;
    EXPECT_EQ(indicator_panel(c, " ", "H1").error().message, "enter a symbol");
    EXPECT_EQ(indicator_panel(c, "EUR|USD", "H1").error().message, "that isn't a symbol MetaTrader could have");
    EXPECT_EQ(indicator_panel(c, "EURUSD", "h2").error().message, "unknown timeframe H2");
    ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "H1", 5, "CSV import", indicators::testing::make_bars(29), 1));
    EXPECT_EQ(indicator_panel(c, "EURUSD", "H1").error().message,
              "Not enough H1 bars for EURUSD (29). Connect MetaTrader or import history in Tools → Backtester.");
}

}  // namespace
}  // namespace corvane::app
