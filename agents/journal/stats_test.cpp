#include "agents/journal/stats.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::journal {
namespace {

using performance::TradeRow;
using trading_day::JournalMark;

// A trade closed `close_day` days after Monday 2026-03-02, an hour after it opened.
TradeRow trade(std::int64_t id, double net, std::optional<double> r = std::nullopt, std::string symbol = "EURUSD",
               std::string source = "", int close_day = 0) {
    TradeRow t;
    t.id = id;
    t.symbol = std::move(symbol);
    t.source = std::move(source);
    t.profit = net;
    t.r = r;
    t.close_ms = days_from_civil(2026, 3, 2 + close_day) * 86'400'000 + 36'000'000 + id;
    t.open_ms = t.close_ms - 3'600'000;
    return t;
}

std::string json(const JournalStats& s) {
    JsonWriter w;
    write_journal_stats(w, s);
    return w.take();
}

const std::map<std::int64_t, JournalMark> kNoMarks;

TEST(JournalStats, EmptyListGivesTheEmptyRecord) {
    const auto s = journal_stats_impl({}, 1234, kNoMarks);
    EXPECT_EQ(json(s),
              R"({"since_ms":1234,"trades":0,"wins":0,"losses":0,"breakeven":0,"win_rate_pct":null,"net":0.0,)"
              R"("gross_profit":0.0,"gross_loss":0.0,"profit_factor":null,"expectancy":null,"avg_win":null,)"
              R"("avg_loss":null,"largest_win":0.0,"largest_loss":0.0,"avg_r":null,"trades_with_stop":0,)"
              R"("max_drawdown":0.0,"streak":0,"worst_streak":0,"best_streak":0,"avg_hours":null,)"
              R"("suggested_risk_pct":null,"by_symbol":{},"by_source":{},"by_weekday":{},"journaled":0,)"
              R"("by_setup":{},"by_mistake":{},"by_plan":{},"by_mood":{},"clean_trades":0,"clean_avg_r":null,)"
              R"("left_by_setup":{},"mixed_currency":false})");
}

TEST(JournalStats, StreaksDrawdownAndBreakevenFollowCloseOrder) {
    struct Case {
        const char* name;
        std::vector<double> nets;
        std::int32_t streak;
        std::uint32_t best, worst;
        double max_dd;
    };
    const Case cases[] = {
        {"W W L W", {10, 20, -5, 7}, 1, 2, 1, 5},
        {"W 0 W keeps the run", {10, 0, 10}, 2, 2, 0, 0},
        {"+50 -120 +30", {50, -120, 30}, 1, 1, 1, 120},
        {"only wins", {1, 2, 3}, 3, 3, 0, 0},
        {"L L W L", {-1, -2, 3, -4}, -1, 1, 2, 4},
    };
    for (const auto& c : cases) {
        // Given in reverse id order with close times rising by id: the sort must put them back.
        std::vector<TradeRow> rows;
        for (std::size_t i = c.nets.size(); i-- > 0;) rows.push_back(trade(static_cast<std::int64_t>(i + 1), c.nets[i]));
        const auto s = journal_stats_impl(rows, 0, kNoMarks);
        EXPECT_EQ(s.streak, c.streak) << c.name;
        EXPECT_EQ(s.best_streak, c.best) << c.name;
        EXPECT_EQ(s.worst_streak, c.worst) << c.name;
        EXPECT_DOUBLE_EQ(s.max_drawdown, c.max_dd) << c.name;
    }
    const std::vector<TradeRow> wins{trade(1, 10), trade(2, 0), trade(3, 10)};
    const auto s = journal_stats_impl(wins, 0, kNoMarks);
    EXPECT_EQ(s.breakeven, 1u);
    EXPECT_EQ(s.by_symbol.at("EURUSD").trades, 3u);
    EXPECT_EQ(s.by_symbol.at("EURUSD").wins, 2u);
    EXPECT_FALSE(s.profit_factor);
    EXPECT_FALSE(s.avg_loss);
    EXPECT_EQ(s.largest_loss, 0.0);
    EXPECT_EQ(s.win_rate_pct, 66.7);
}

TEST(JournalStats, HalfKellySuggestion) {
    auto run = [](int n, int wins, double win, double loss) {
        std::vector<TradeRow> rows;
        for (int i = 0; i < n; ++i) rows.push_back(trade(i + 1, i < wins ? win : loss));
        return journal_stats_impl(rows, 0, kNoMarks).suggested_risk_pct;
    };
    EXPECT_EQ(run(30, 15, 200, -100), 2.0);               // K = 0.25, half-Kelly 12.5 % capped
    EXPECT_EQ(run(29, 15, 200, -100), std::nullopt);      // fewer than 30 trades
    EXPECT_EQ(run(30, 12, 150, -100), std::nullopt);      // K = 0 exactly, not floating noise above it
    EXPECT_EQ(run(40, 12, 150, -100), std::nullopt);      // K < 0
    EXPECT_EQ(run(100, 52, 100, -100), 2.0);              // K = 0.04 -> 2.0
    EXPECT_EQ(run(100, 51, 100, -100), 1.0);              // K = 0.02 -> 1.0
    EXPECT_EQ(run(30, 30, 100, -100), std::nullopt);      // no losses
}

TEST(JournalStats, ReviewedMarksFeedTheJournalBreakdowns) {
    std::vector<TradeRow> rows{trade(1, 100, 0.5, "EURUSD", "app", 0), trade(2, -40, -1.0, "GBPUSD", "", 4),
                               trade(3, 60, 2.0, "EURUSD", "lead", 1), trade(4, -10, std::nullopt, "EURUSD", "", 2),
                               trade(5, 5, 1.0, "USDJPY", "", 3)};
    rows[3].close_ms = rows[3].open_ms;  // adds nothing to the hours
    std::map<std::int64_t, JournalMark> marks;
    auto mark = [&](std::int64_t id, bool reviewed, std::optional<std::string> setup, std::vector<std::string> mistakes,
                    std::optional<std::uint8_t> plan, std::optional<std::string> mood, std::optional<double> mfe) {
        JournalMark m;
        m.reviewed = reviewed;
        m.setup = std::move(setup);
        m.mistakes = std::move(mistakes);
        m.plan_score = plan;
        m.mood = std::move(mood);
        m.mfe_r = mfe;
        marks[id] = m;
    };
    mark(1, true, "Flag", {}, 5, "calm", 1.8);           // left 1.3
    mark(2, true, "Flag", {"Late", "Size"}, 1, std::nullopt, 0.2);
    mark(3, true, "Flag", {}, 3, "calm", 1.8);           // left 0 (r 2.0 above mfe 1.8)
    mark(4, true, std::nullopt, {}, 2, std::nullopt, std::nullopt);
    mark(5, false, "Range", {"Late"}, 4, "tired", 3.0);  // not reviewed: totals only
    const auto s = journal_stats_impl(rows, 77, marks);
    EXPECT_EQ(s.journaled, 4u);
    EXPECT_EQ(s.clean_trades, 3u);
    EXPECT_EQ(s.clean_avg_r, 1.25);
    EXPECT_EQ(s.by_setup.size(), 1u);
    EXPECT_EQ(s.by_mistake.at("Late").trades, 1u);
    EXPECT_EQ(s.by_mistake.at("Size").trades, 1u);
    EXPECT_EQ(s.by_plan.at("did not follow it").trades, 2u);
    EXPECT_EQ(s.by_plan.at("partly").trades, 1u);
    EXPECT_EQ(s.by_plan.at("followed the plan").trades, 1u);
    EXPECT_EQ(s.by_mood.at("calm").trades, 2u);
    EXPECT_FALSE(s.by_mood.contains("tired"));
    EXPECT_EQ(s.left_by_setup.at("Flag"), 0.83);  // (1.3 + 1.2 + 0) / 3
    EXPECT_EQ(s.avg_hours, 1.0);
    EXPECT_EQ(s.trades_with_stop, 4u);
    EXPECT_EQ(json(s),
              R"({"since_ms":77,"trades":5,"wins":3,"losses":2,"breakeven":0,"win_rate_pct":60.0,"net":115.0,)"
              R"("gross_profit":165.0,"gross_loss":50.0,"profit_factor":3.3,"expectancy":23.0,"avg_win":55.0,)"
              R"("avg_loss":-25.0,"largest_win":100.0,"largest_loss":-40.0,"avg_r":0.63,"trades_with_stop":4,)"
              R"("max_drawdown":45.0,"streak":-1,"worst_streak":1,"best_streak":2,"avg_hours":1.0,)"
              R"("suggested_risk_pct":null,"by_symbol":{"EURUSD":{"trades":3,"wins":2,"losses":1,"net":150.0,)"
              R"("avg_r":1.25},"GBPUSD":{"trades":1,"wins":0,"losses":1,"net":-40.0,"avg_r":-1.0},"USDJPY":)"
              R"({"trades":1,"wins":1,"losses":0,"net":5.0,"avg_r":1.0}},"by_source":{"app":{"trades":1,"wins":1,)"
              R"("losses":0,"net":100.0,"avg_r":0.5},"lead":{"trades":1,"wins":1,"losses":0,"net":60.0,"avg_r":2.0},)"
              R"("manual":{"trades":3,"wins":1,"losses":2,"net":-45.0,"avg_r":0.0}},"by_weekday":{"Fri":{"trades":1,)"
              R"("wins":0,"losses":1,"net":-40.0,"avg_r":-1.0},"Mon":{"trades":1,"wins":1,"losses":0,"net":100.0,)"
              R"("avg_r":0.5},"Thu":{"trades":1,"wins":1,"losses":0,"net":5.0,"avg_r":1.0},"Tue":{"trades":1,)"
              R"("wins":1,"losses":0,"net":60.0,"avg_r":2.0},"Wed":{"trades":1,"wins":0,"losses":1,"net":-10.0,)"
              R"("avg_r":null}},"journaled":4,"by_setup":{"Flag":{"trades":3,"wins":2,"losses":1,"net":120.0,)"
              R"("avg_r":0.5}},"by_mistake":{"Late":{"trades":1,"wins":0,"losses":1,"net":-40.0,"avg_r":-1.0},)"
              R"("Size":{"trades":1,"wins":0,"losses":1,"net":-40.0,"avg_r":-1.0}},"by_plan":{"did not follow it":)"
              R"({"trades":2,"wins":0,"losses":2,"net":-50.0,"avg_r":-1.0},"followed the plan":{"trades":1,"wins":1,)"
              R"("losses":0,"net":100.0,"avg_r":0.5},"partly":{"trades":1,"wins":1,"losses":0,"net":60.0,"avg_r":2.0}},)"
              R"("by_mood":{"calm":{"trades":2,"wins":2,"losses":0,"net":160.0,"avg_r":1.25}},"clean_trades":3,)"
              R"("clean_avg_r":1.25,"left_by_setup":{"Flag":0.83},"mixed_currency":false})");
}

TEST(JournalStats, MixedCurrencyRedactionKeepsCountsRatesAndR) {
    std::vector<TradeRow> rows{trade(1, 100, 0.5), trade(2, -40, -1.0)};
    std::map<std::int64_t, JournalMark> marks;
    marks[1].reviewed = true;
    marks[1].setup = "Flag";
    marks[1].mfe_r = 1.0;
    auto s = journal_stats_impl(rows, 0, marks);
    const auto before = s;
    redact_mixed_currency_money(s);
    EXPECT_TRUE(s.mixed_currency);
    EXPECT_EQ(s.net, 0.0);
    EXPECT_EQ(s.gross_profit, 0.0);
    EXPECT_EQ(s.gross_loss, 0.0);
    EXPECT_EQ(s.largest_win, 0.0);
    EXPECT_EQ(s.largest_loss, 0.0);
    EXPECT_EQ(s.max_drawdown, 0.0);
    EXPECT_FALSE(s.profit_factor || s.expectancy || s.avg_win || s.avg_loss || s.suggested_risk_pct);
    EXPECT_EQ(s.win_rate_pct, 50.0);
    EXPECT_EQ(s.trades, 2u);
    EXPECT_EQ(s.avg_r, before.avg_r);
    EXPECT_EQ(s.by_symbol.at("EURUSD").net, 0.0);
    EXPECT_EQ(s.by_symbol.at("EURUSD").avg_r, before.by_symbol.at("EURUSD").avg_r);
    EXPECT_EQ(s.by_setup.at("Flag").net, 0.0);
    EXPECT_EQ(s.left_by_setup, before.left_by_setup);
    auto twice = s;
    blank_money_figures(twice);
    EXPECT_EQ(twice, s);
}

TEST(JournalStats, NonFiniteFiguresAreWrittenAsNull) {
    JournalStats s;
    s.net = std::numeric_limits<double>::infinity();
    s.profit_factor = std::numeric_limits<double>::quiet_NaN();
    s.left_by_setup["A"] = std::numeric_limits<double>::infinity();
    const std::string text = json(s);
    EXPECT_NE(text.find(R"("net":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("profit_factor":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("left_by_setup":{"A":null})"), std::string::npos);
}

}  // namespace
}  // namespace corvane::journal
