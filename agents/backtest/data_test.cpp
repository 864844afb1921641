#include "agents/backtest/data.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agents/backtest/test_rules.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/positioning.hpp"
#include "agents/market/store.hpp"
#include "agents/market/yields.hpp"
#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::StrategyConfig;

using test_rules::filter;
using test_rules::inverted_signal;
using test_rules::signal;

StrategyConfig config_with(std::vector<std::string> signal_tfs, std::vector<std::string> filter_tfs = {}) {
    StrategyConfig c;
    c.symbol = "EURUSD";
    c.timeframe = "H1";
    for (auto& tf : signal_tfs) c.signals.push_back(signal("ema", tf));
    for (auto& tf : filter_tfs) c.filters.push_back(filter("rsi", tf, "rsi", ">"));
    return c;
}

TEST(StrategyTimeframes, SignalsThenFiltersThenDesk) {
    auto c = config_with({"d1", "", "h4"}, {"D1"});
    EXPECT_EQ(strategy_timeframes(c), (std::vector<std::string>{"D1", "H4", "D1"}));
    c.signals.push_back(signal("desk_score"));
    EXPECT_EQ(strategy_timeframes(c), (std::vector<std::string>{"D1", "H4", "D1", "H1", "H4", "D1"}));
}

TEST(ConfigEnd, DateAloneTakesTheWholeDay) {
    EXPECT_EQ(config_end_seconds("2024.06.30"), *market::parse_mt_time("2024.06.30 23:59") + 59);
    EXPECT_EQ(config_end_seconds(" 2024.06.30 12:00 "), market::parse_mt_time("2024.06.30 12:00"));
    EXPECT_EQ(config_end_seconds(""), std::nullopt);
    EXPECT_EQ(config_end_seconds("soon"), std::nullopt);
}

class BacktestLoad : public records::testing::HistoryDbTest {
protected:
    void store(std::string_view tf, const std::vector<market::Bar>& bars, std::uint32_t digits = 5) {
        ASSERT_TRUE(market::store_bars(shared(), "EURUSD", tf, digits, market::kSourceMetaTrader, bars, 0).has_value());
    }
    static std::vector<market::Bar> daily(std::size_t n, std::int64_t start) {
        std::vector<market::Bar> out;
        for (std::size_t i = 0; i < n; ++i)
            out.push_back({market::format_mt_time(start + static_cast<std::int64_t>(i) * 86400), 1.1, 1.2, 1.0, 1.15, 5});
        return out;
    }
};

TEST_F(BacktestLoad, ShortfallAndDigits) {
    auto bars = indicators::testing::make_bars(100);
    store("H1", std::vector<market::Bar>(bars.begin(), bars.begin() + 99), 3);
    auto c = config_with({""});
    auto r = load_backtest_data(shared(), c);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "Only 99 H1 bars of EURUSD are cached. Download history first (Backtester \u2192 Price history), or "
              "import a CSV.");
    store("H1", bars, 3);
    r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->test.size(), 100u);
    EXPECT_EQ(r->digits, 3);
    EXPECT_TRUE(r->warnings.empty());
    EXPECT_TRUE(r->extra.empty());

    c.timeframe = "h2";
    EXPECT_EQ(load_backtest_data(shared(), c).error().message, "unknown timeframe H2");
    c.timeframe = "H1";
    c.signals[0].timeframe = "X9";
    EXPECT_EQ(load_backtest_data(shared(), c).error().message, "unknown timeframe X9");
}

TEST_F(BacktestLoad, EndLimitsTheTestBars) {
    store("H1", indicators::testing::make_bars(24 * 10));  // 2024-01-01 .. 2024-01-10
    auto c = config_with({""});
    c.to = "2024.01.06";
    auto r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->test.bars.back().time, "2024.01.06 23:00");
    c.to = "2024.01.06 12:00";
    r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->test.bars.back().time, "2024.01.06 12:00");
}

TEST_F(BacktestLoad, HigherTimeframesStoredOrCombined) {
    const std::int64_t first = 1704067200;  // first H1 bar, 2024.01.01 00:00
    store("H1", indicators::testing::make_bars(24 * 30));
    const auto c = config_with({""}, {"D1"});

    // No stored D1 bars: combined from H1, no warning.
    auto r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->extra.count("D1"), 1u);
    EXPECT_EQ(r->extra.at("D1").size(), 30u);
    EXPECT_EQ(r->extra.at("D1").bars[1].time, "2024.01.02 00:00");
    EXPECT_TRUE(r->warnings.empty());

    // 40 stored bars: too few, combined with the warning.
    store("D1", daily(40, first));
    r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->extra.at("D1").size(), 30u);
    EXPECT_EQ(r->warnings,
              (std::vector<std::string>{"D1 history is shorter than the H1 history; using H1 bars combined into D1."}));
}

TEST_F(BacktestLoad, StoredHigherBarsMustStartNearTheTestBars) {
    const std::int64_t first = 1704067200;
    store("H1", indicators::testing::make_bars(24 * 30));
    const auto c = config_with({"D1"});
    for (auto [days_later, used] : {std::pair{9, true}, std::pair{10, true}, std::pair{11, false}}) {
        run("DELETE FROM bars WHERE tf = 'D1'");
        store("D1", daily(60, first + days_later * 86400));
        auto r = load_backtest_data(shared(), c);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->extra.at("D1").size(), used ? 60u : 30u) << days_later;
        EXPECT_EQ(r->warnings.size(), used ? 0u : 1u) << days_later;
    }
}

TEST_F(BacktestLoad, FundamentalFiltersWithoutSeriesWarn) {
    store("H1", indicators::testing::make_bars(150));
    auto c = config_with({""});
    c.fundamentals.push_back({"no_news", 0});
    auto r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->warnings.empty());
    c.fundamentals.push_back({"funds_with", 0});
    r = load_backtest_data(shared(), c);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_TRUE(r->positioning.empty());
    EXPECT_TRUE(r->rates.empty());
    EXPECT_EQ(r->warnings[0].substr(0, 50), "No positioning or rates history is stored for this");
}

// Weekly positioning reports and daily yields seeded in the records database.
class BacktestFundamentals : public BacktestLoad {
protected:
    static constexpr std::int64_t kFirstDay = 18268;  // 2020-01-07
    static std::string iso(std::int64_t day) {
        int y = 0, m = 0, d = 0;
        civil_from_days(day, y, m, d);
        return fmt::format("{:04}-{:02}-{:02}", y, m, d);
    }
    // `count` weekly reports with a net of `net(k)` percent of an open interest of 1000.
    template <class Net>
    void reports(std::string_view market, int count, Net net) {
        std::vector<market::CotReportRow> rows;
        for (int k = 0; k < count; ++k)
            rows.push_back({iso(kFirstDay + k * 7), 1000, static_cast<double>(net(k)) * 10, 0, std::nullopt, std::nullopt});
        run("DELETE FROM cot_reports");
        ASSERT_TRUE(market::store_cot_reports(shared(), market, rows));
    }
    void yields(std::string_view series, int count, double start, double step) {
        std::vector<market::YieldRow> rows;
        for (int k = 0; k < count; ++k) rows.push_back({iso(kFirstDay + k), start + step * k});
        ASSERT_TRUE(market::store_yields(shared(), series, rows));
    }
    Result<BacktestData> load(std::string symbol, std::string fundamental = "funds_with") {
        auto bars = indicators::testing::make_bars(150);
        EXPECT_TRUE(market::store_bars(shared(), symbol, "H1", 5, market::kSourceMetaTrader, bars, 0).has_value());
        auto c = config_with({""});
        c.symbol = std::move(symbol);
        c.fundamentals.push_back({std::move(fundamental), 0});
        return load_backtest_data(shared(), c);
    }
};

TEST_F(BacktestFundamentals, PositioningFromStoredReports) {
    // 51 reports give no row; the 52nd gives the first, usable six days after it.
    reports("099741", 51, [](int k) { return k % 10; });
    auto r = load("EURUSD");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->positioning.empty());
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_EQ(r->warnings[0].substr(0, 50), "No positioning or rates history is stored for this");

    reports("099741", 60, [](int k) { return k % 10; });
    r = load("EURUSD", "not_crowded");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->positioning.size(), 9u);
    EXPECT_EQ(r->positioning[0].day, kFirstDay + 51 * 7 + 6);
    EXPECT_NEAR(r->positioning[0].net, 1.0, 1e-9);  // EUR alone against the dollar
    EXPECT_DOUBLE_EQ(r->positioning[0].pct, 23.1);  // 12 of the 52 values are <= 1
    EXPECT_TRUE(r->rates.empty());
    EXPECT_TRUE(r->warnings.empty());

    // EURJPY needs both sides: without JPY reports there is no positioning (and so the warning),
    // with them the row is EUR minus JPY.
    r = load("EURJPY");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->positioning.empty());
    EXPECT_EQ(r->warnings.size(), 1u);
    std::vector<market::CotReportRow> jpy;
    for (int k = 0; k < 60; ++k) jpy.push_back({iso(kFirstDay + k * 7), 1000, -30, 0, std::nullopt, std::nullopt});
    ASSERT_TRUE(market::store_cot_reports(shared(), "097741", jpy));
    r = load("EURJPY");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->positioning.size(), 9u);
    EXPECT_NEAR(r->positioning[0].net, 1.0 + 3.0, 1e-9);
    EXPECT_TRUE(r->warnings.empty());
}

TEST_F(BacktestFundamentals, RatesFromStoredYields) {
    // Falling US real yields read as a move in gold's favour.
    yields("USD.REAL10", 25, 2.0, -0.01);
    auto r = load("XAUUSD", "rates_with");
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_TRUE(r->positioning.empty());
    ASSERT_EQ(r->rates.size(), 5u);
    EXPECT_EQ(r->rates[0].t, kFirstDay + 20 + 1);
    EXPECT_NEAR(r->rates[0].value, 20.0, 1e-9);
    EXPECT_TRUE(r->warnings.empty());

    // A symbol that is not a pair has no series.
    r = load("US30", "rates_with");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->rates.empty());
    EXPECT_EQ(r->warnings.size(), 1u);
}

}  // namespace
}  // namespace corvane::backtest
