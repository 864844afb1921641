#include "agents/scorecard/paper_book.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 1000 * kDay;

class PaperBookTest : public records::testing::HistoryDbTest {
protected:
    void signal(std::int64_t created, const char* symbol, const char* reason, const char* quality, const char* funds,
                const char* outcome, const char* r, const char* rule = "NULL") {
        run(fmt::format("INSERT INTO paper_signals (created_at, symbol, side, reason, quality, sl_points, tp_points, "
                        "entry_price, entry_bt, funds_with, outcome, r, rule_id) VALUES ({}, '{}', 'BUY', '{}', {}, 10, "
                        "20, 1.0, 1, {}, {}, {}, {})",
                        created, symbol, reason, quality, funds, outcome, r, rule));
    }
};

TEST_F(PaperBookTest, EmptyWindow) {
    signal(kNow - 61 * kDay, "EURUSD", "x", "NULL", "NULL", "'win'", "2");
    auto rep = paper_book_report(shared(), 60, kNow);
    ASSERT_TRUE(rep) << rep.error().message;
    EXPECT_EQ(paper_book_json(*rep),
              R"({"days":60,"signals":0,"scored":0,"running":0,"overall":{"key":"All","n":0,"wins":0,"losses":0,)"
              R"("timeouts":0,"win_pct":null,"avg_r":null,"total_r":0.0,"low_r":null,"high_r":null},"t_stat":null,)"
              R"("verdict":"too_early","verdict_text":"0 paper trade(s) scored so far; 30 are needed before the record )"
              R"(says anything about the board's signals.","by_symbol":[],"by_reason":[],"by_quality":[],"by_funds":[],)"
              R"("by_crowding":[],"by_rates":[],"recent":[]})");
}

TEST_F(PaperBookTest, GroupsAndRecentRows) {
    signal(kNow - 5 * kDay, "GBPUSD", "technical score 40", "70", "1", "'win'", "2");
    signal(kNow - 4 * kDay, "EURUSD", "Technical score 40", "69", "0", "'loss'", "-1");
    signal(kNow - 3 * kDay, "EURUSD", "short", "49", "NULL", "'timeout'", "0.25");
    signal(kNow - 2 * kDay, "EURUSD", "edge", "NULL", "NULL", "'nodata'", "0");
    signal(kNow - 1 * kDay, "USDJPY", "edge", "NULL", "NULL", "NULL", "NULL");
    signal(kNow - 1 * kDay, "USDJPY", "edge", "NULL", "NULL", "'win'", "5", "7");
    auto rep = paper_book_report(shared(), 60, kNow);
    ASSERT_TRUE(rep) << rep.error().message;
    EXPECT_EQ(rep->signals, 5u);
    EXPECT_EQ(rep->scored, 3u);
    EXPECT_EQ(rep->running, 1u);
    EXPECT_EQ(rep->overall.avg_r, 0.42);
    EXPECT_EQ(rep->overall.win_pct, 33.3);
    EXPECT_EQ(rep->overall.total_r, 1.25);
    ASSERT_TRUE(rep->t_stat);
    EXPECT_EQ(*rep->t_stat, 0.48);  // mean 0.41667 / (1.50693 / sqrt 3)
    ASSERT_TRUE(rep->overall.low_r);
    EXPECT_EQ(*rep->overall.low_r, -2.12);  // 0.41667 -+ 2.91999 x 1.50693 / sqrt 3
    EXPECT_EQ(*rep->overall.high_r, 2.96);
    auto keys = [](const std::vector<PaperGroup>& v) {
        std::vector<std::string> k;
        for (const auto& g : v) k.push_back(fmt::format("{}:{}", g.key, g.n));
        return k;
    };
    EXPECT_EQ(keys(rep->by_symbol), (std::vector<std::string>{"EURUSD:2", "GBPUSD:1"}));
    EXPECT_EQ(keys(rep->by_reason), (std::vector<std::string>{"Technical score:1", "Measured edge:2"}));
    EXPECT_EQ(keys(rep->by_quality), (std::vector<std::string>{"Strong (70+):1", "Fair (50-69):1", "Weak (under 50):1"}));
    EXPECT_EQ(keys(rep->by_funds),
              (std::vector<std::string>{"Funds with the trade:1", "Funds against it:1", "Funds flat or unknown:1"}));
    ASSERT_EQ(rep->recent.size(), 4u);
    EXPECT_EQ(rep->recent[0].symbol, "USDJPY");
    EXPECT_EQ(rep->recent[0].outcome, "");
    EXPECT_EQ(rep->recent[3].symbol, "GBPUSD");
    EXPECT_EQ(rep->recent[3].funds_with, true);
}

TEST_F(PaperBookTest, Verdicts) {
    for (int i = 0; i < 30; ++i) signal(kNow - kDay, "EURUSD", "x", "NULL", "NULL", "'win'", "2");
    auto flat = paper_book_report(shared(), 60, kNow);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->t_stat, 0.0);
    EXPECT_EQ(flat->verdict, "no_edge");
    EXPECT_EQ(flat->verdict_text,
              "Over 30 paper trades the board's signals averaged +2.00R: not clearly better or worse than random entries.");
    run("UPDATE paper_signals SET r = 1.9, outcome = 'timeout' WHERE id % 2 = 0");
    auto edge = paper_book_report(shared(), 60, kNow);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->verdict, "edge");
    run("UPDATE paper_signals SET r = -r");
    EXPECT_EQ(paper_book_report(shared(), 60, kNow)->verdict, "negative");
    run("UPDATE paper_signals SET r = (CASE WHEN id % 2 = 0 THEN 0.004 ELSE -0.0041 END)");
    auto zero = paper_book_report(shared(), 60, kNow);
    EXPECT_EQ(zero->verdict_text.rfind("Over 30 paper trades the board's signals averaged +0.00R:", 0), 0u);
    run("UPDATE paper_signals SET symbol = X'00' WHERE id = 3");
    EXPECT_FALSE(paper_book_report(shared(), 60, kNow));
}

}  // namespace
}  // namespace corvane::scorecard
