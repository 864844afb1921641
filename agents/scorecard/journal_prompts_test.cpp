#include "agents/scorecard/journal_prompts.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

JournalBucket bucket(std::uint32_t trades, std::uint32_t wins, double net, std::optional<double> avg_r) {
    JournalBucket b;
    b.trades = trades;
    b.wins = wins;
    b.losses = trades - wins;
    b.net = net;
    b.avg_r = avg_r;
    return b;
}

journal::JournalStats sample() {
    journal::JournalStats s;
    s.trades = 40;
    s.journaled = 30;
    s.by_setup = {{"Breakout", bucket(10, 6, 120.5, 0.4)}, {"Pullback", bucket(6, 2, -80, -0.35)}, {"Range", bucket(4, 4, 90, 1.5)}};
    s.by_mistake = {{"FOMO", bucket(3, 0, -300, -1.0)}, {"Moved stop", bucket(5, 1, -150, -0.8)}};
    s.by_plan = {{"followed the plan", bucket(20, 12, 400, 0.5)}, {"did not follow it", bucket(8, 2, -250, -0.6)}};
    s.clean_trades = 12;
    s.clean_avg_r = 0.62;
    s.left_by_setup = {{"Breakout", 0.24}, {"Pullback", 0.25}};
    return s;
}

TEST(JournalPrompts, ContextBlock) {
    EXPECT_EQ(trader_journal_context(journal::JournalStats{}, "last 90 days"), "");
    EXPECT_EQ(trader_journal_context(sample(), "last 90 days"),
              "Trader's journal (last 90 days): 30 of 40 closed trades journaled.\n"
              "  Best setup: Breakout (10 trades, 6W/4L, +120.50, avg +0.40R).\n"
              "  Worst setup: Pullback (6 trades, 2W/4L, -80.00, avg -0.35R).\n"
              "  Costliest mistake: Moved stop: 5 trades, -4.00R in total, avg -0.80R; trades without any mistake "
              "averaged +0.62R over 12.\n"
              "  Plan followed: avg +0.50R over 20 trades; not followed: avg -0.60R over 8.\n"
              "  Left on the table: Pullback exits gave back 0.25R on average against the best open result.\n"
              "  These are the trader's own counts, not proof; under 20 trades a row is a hint.");
    EXPECT_EQ(bucket_line("FOMO", bucket(3, 0, -300, -1.0)), "FOMO: 3 trade(s), 0 won, net -300.00, average -1.00R (-3.00R in total)");
}

TEST(JournalPrompts, NamedBucketsAndPhrases) {
    const auto s = sample();
    struct Case {
        const char* question;
        const char* found;
    };
    const Case cases[] = {
        {" i moved stop again ", "Moved stop"},
        {" i moved my stop ", "Moved stop"},
        {" why did i keep moving my stops ", nullptr},
        {" fomos again ", "FOMO"},
        {" fomo ", "FOMO"},
    };
    for (const auto& c : cases) {
        auto got = find_named_bucket(c.question, s.by_mistake);
        if (!c.found) {
            EXPECT_FALSE(got) << c.question;
            continue;
        }
        ASSERT_TRUE(got) << c.question;
        EXPECT_EQ(got->first, c.found) << c.question;
    }
    journal::StatsBreakdown be = {{"BE", bucket(1, 0, 0, std::nullopt)}};
    EXPECT_TRUE(find_named_bucket(" can i be there ", be));
    EXPECT_FALSE(find_named_bucket(" because ", be));
    EXPECT_TRUE(mentions_any(" show my plan ", {"plan"}));
    EXPECT_FALSE(mentions_any(" planning ", {"plan"}));
    EXPECT_TRUE(mentions_any(" planning ", {"plan "}) == false);
    EXPECT_TRUE(mentions_any(" stop loss ", {"stop "}));
}

class JournalAnswerTest : public records::testing::HistoryDbTest {};

TEST_F(JournalAnswerTest, NothingJournaled) {
    EXPECT_EQ(journal_answer(shared(), " what is my costliest mistake ", 100LL * 86'400'000),
              "No closed trades in the last 90 days, so there is nothing in the journal yet.");
}

}  // namespace
}  // namespace corvane::scorecard
