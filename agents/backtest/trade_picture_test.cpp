#include "agents/backtest/trade_picture.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

std::vector<PictureBar> bars() {
    // t, o, h, l, c: two equal highs at 200 and 300.
    return {{100, 10, 11, 9, 10}, {200, 10, 13, 9.5, 12}, {300, 12, 13, 8, 9}, {400, 9, 10, 8.5, 9.5}};
}

TEST(TradePicture, ExcursionsForBuysAndSells) {
    auto buy = trade_excursion(bars(), true, 200, 400, 10, 9);
    ASSERT_TRUE(buy.has_value());
    EXPECT_EQ(buy->mfe_price, 13);
    EXPECT_EQ(buy->mfe_t, 200);  // the earlier of two equal highs
    EXPECT_EQ(buy->mae_price, 8);
    EXPECT_EQ(buy->mae_t, 300);
    EXPECT_EQ(buy->mfe_r, 3);
    EXPECT_EQ(buy->mae_r, -2);

    auto sell = trade_excursion(bars(), false, 100, 200, 10, 0);  // no stop: prices set, R null
    ASSERT_TRUE(sell.has_value());
    EXPECT_EQ(sell->mfe_price, 9);
    EXPECT_EQ(sell->mae_price, 13);
    EXPECT_FALSE(sell->mfe_r.has_value());

    auto flat = trade_excursion(bars(), true, 400, 400, 20, 19);  // never rose above the entry
    EXPECT_EQ(flat->mfe_price, 20);
    EXPECT_EQ(flat->mfe_t, 400);
    EXPECT_FALSE(trade_excursion(bars(), true, 500, 600, 10, 9).has_value());
}

TEST(TradePicture, WritesEveryKeyWithNulls) {
    TradePicture p;
    p.symbol = "EURUSD";
    p.side = "BUY";
    p.timeframe = "H1";
    p.bars = {{60, 1, std::numeric_limits<double>::quiet_NaN(), 0.5, 1}};
    p.open_price = 1.5;
    EXPECT_EQ(write_trade_picture_json(p),
              R"({"ticket":0,"symbol":"EURUSD","side":"BUY","timeframe":"H1","digits":5,)"
              R"("bars":[{"t":60,"o":1.0,"h":null,"l":0.5,"c":1.0}],"open_t":0,"close_t":0,"open_price":1.5,)"
              R"("close_price":0.0,"sl":null,"tp":null,"excursion":null,"note":null})");
}

class BacktestPicture : public records::testing::HistoryDbTest {};

TEST_F(BacktestPicture, WindowAroundTheTradeAndTheCutOffNote) {
    std::vector<market::Bar> stored;
    for (int i = 0; i < 600; ++i)
        stored.push_back({market::format_mt_time(1704067200 + i * 3600), 1.1, 1.2, 1.0, 1.1, 10});
    ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "H1", 5, "MetaTrader", stored, 1).has_value());
    backtest_model::Trade t;
    t.side = "short";
    t.entry_time = stored[50].time;
    t.exit_time = stored[500].time;
    t.entry = 1.1;
    t.exit = 1.05;
    t.stop = 1.15;
    auto p = backtest_trade_picture(shared(), " eurusd ", "h1", t);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(p->symbol, "EURUSD");
    EXPECT_EQ(p->side, "SELL");
    EXPECT_EQ(p->digits, 5u);
    ASSERT_EQ(p->bars.size(), 401u);  // 20 before the entry, 380 after
    EXPECT_EQ(p->bars.front().t, 1704067200 + 30 * 3600);
    EXPECT_EQ(p->sl, 1.15);
    EXPECT_FALSE(p->tp.has_value());
    EXPECT_EQ(p->note, "The trade lasted longer than the chart can show; the end is cut off.");

    t.exit_time = stored[60].time;
    auto shorter = backtest_trade_picture(shared(), "EURUSD", "H1", t);
    EXPECT_EQ(shorter->bars.size(), 51u);  // 20 before, to 20 after the exit
    EXPECT_FALSE(shorter->note.has_value());

    EXPECT_EQ(backtest_trade_picture(shared(), "EURUSD", "H2", t).error().message, "unknown timeframe H2");
    t.entry_time = "soon";
    EXPECT_EQ(backtest_trade_picture(shared(), "EURUSD", "H1", t).error().message, "the trade has no entry time");
}

}  // namespace
}  // namespace corvane::backtest
