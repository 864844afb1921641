#include "agents/exec_quality/fills.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

using records::CheckItem;

class FillsDb : public records::testing::HistoryDbTest {};

TEST_F(FillsDb, PretradeChecksStoredAndRead) {
    const std::vector<CheckItem> items{{"a", "stop", "no", "no stop"}, {"b", "size", "fail", ""},
                                       {"c", "news", "No", "x\"y"}, {"d", "plan", "ok", ""}};
    auto id = record_pretrade_check(shared(), 1000, 42, 7, "EURUSD", "BUY", items);
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_EQ(num("SELECT broken FROM pretrade_checks WHERE id = " + std::to_string(*id)), 2);
    EXPECT_EQ(text("SELECT items FROM pretrade_checks LIMIT 1"),
              R"([{"id":"a","rule":"stop","state":"no","detail":"no stop"},{"id":"b","rule":"size","state":"fail",)"
              R"("detail":""},{"id":"c","rule":"news","state":"No","detail":"x\"y"},{"id":"d","rule":"plan",)"
              R"("state":"ok","detail":""}])");
    ASSERT_TRUE(record_pretrade_check(shared(), 2000, 43, std::nullopt, "GBPUSD", "SELL", {}).has_value());
    EXPECT_EQ(text("SELECT items || ':' || broken || ':' || IFNULL(account_id, 'null') FROM pretrade_checks WHERE "
                   "ticket = 43"),
              "[]:0:null");
    // An items text that does not read leaves the list empty; the other fields stay.
    run("INSERT INTO pretrade_checks (at_ms, ticket, symbol, side, items) VALUES (3000, 44, 'X', 'BUY', 'nope')");

    auto got = recent_pretrade_checks(shared(), 1500);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ticket, 44);
    EXPECT_TRUE(got[0].items.empty());
    EXPECT_EQ(got[1].ticket, 43);
    EXPECT_EQ(recent_pretrade_checks(shared(), 0).back().items.size(), 4u);

    run("ALTER TABLE pretrade_checks RENAME TO gone");
    EXPECT_TRUE(recent_pretrade_checks(shared(), 0).empty());
    EXPECT_FALSE(record_pretrade_check(shared(), 1, 1, std::nullopt, "X", "BUY", {}).has_value());
}

TEST_F(FillsDb, FillsReplaceByTicketAndMatchTheAccount) {
    TradeFill f{7, 1.2, "EURUSD", "BUY", 42, 1000, 1.1000, 1.1003, 3.0};
    ASSERT_TRUE(record_trade_fill(shared(), f).has_value());
    f.price = 1.1001;
    f.slip_points = 1.0;
    f.spread_points = std::nullopt;
    ASSERT_TRUE(record_trade_fill(shared(), f).has_value());
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_fills"), 1);
    auto got = fill_for_ticket(shared(), 42, 7);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, f);
    EXPECT_TRUE(fill_for_ticket(shared(), 42, std::nullopt).has_value());
    EXPECT_FALSE(fill_for_ticket(shared(), 42, 9).has_value());
    EXPECT_FALSE(fill_for_ticket(shared(), 43, 7).has_value());
    TradeFill other{std::nullopt, std::nullopt, "GBPUSD", "SELL", 50, 2000, 1.3, 1.3, 0};
    ASSERT_TRUE(record_trade_fill(shared(), other).has_value());
    EXPECT_TRUE(fill_for_ticket(shared(), 50, 9).has_value());  // a fill without an account matches any
    auto recent = recent_trade_fills(shared(), 0);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].ticket, 50);

    // A price that is not a finite number is refused with a sentence; nothing is stored.
    TradeFill bad = f;
    bad.ticket = 60;
    bad.price = std::nan("");
    auto r = record_trade_fill(shared(), bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "The fill can't be recorded: its fill price (NaN) isn't a finite number.");
    bad.price = 1.1;
    bad.spread_points = INFINITY;
    EXPECT_EQ(record_trade_fill(shared(), bad).error().message,
              "The fill can't be recorded: its spread (inf) isn't a finite number.");
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_fills WHERE ticket = 60"), 0);
}

TEST(FillSlipPoints, Cases) {
    EXPECT_DOUBLE_EQ(fill_slip_points("Buy", 1.1000, 1.1003, 0.0001), 3.0);
    EXPECT_DOUBLE_EQ(fill_slip_points("SELL", 1.1000, 1.1003, 0.0001), -3.0);
    EXPECT_DOUBLE_EQ(fill_slip_points("buy", 1.1000, 1.1003, 0), 0.0);
    EXPECT_DOUBLE_EQ(fill_slip_points("BUYX", 1.1000, 1.1003, 0.0001), -3.0);
    EXPECT_DOUBLE_EQ(fill_slip_points("BUY", 100.0, 100.025, 0.01), 2.5);  // 2.5 stays, halves away from zero
}

TEST(SlippageSummaryText, Cases) {
    auto fill = [](double slip, std::string side = "BUY", std::string symbol = "EURUSD") {
        return TradeFill{std::nullopt, std::nullopt, std::move(symbol), std::move(side), 1, 1, 1, 1, slip};
    };
    EXPECT_FALSE(slippage_summary_text({}).has_value());
    EXPECT_EQ(slippage_summary_text({fill(1.0), fill(-1.0, "SELL", "GBPUSD"), fill(0.0)}),
              "3 orders: average slippage 0.0 points (1 worse than the quote, 1 better, 1 exact). Worst: 1.0 points "
              "on BUY EURUSD.");
    EXPECT_EQ(slippage_summary_text({fill(-0.4)}),
              "1 order: average slippage 0.4 points in your favour (0 worse than the quote, 1 better, 0 exact).");
    // The last of equal worst fills is named.
    EXPECT_EQ(slippage_summary_text({fill(2.0, "BUY", "A"), fill(2.0, "SELL", "B")}),
              "2 orders: average slippage 2.0 points against you (2 worse than the quote, 0 better, 0 exact). Worst: "
              "2.0 points on SELL B.");
}

TEST(RuleKeeping, StatsAndText) {
    auto trade = [](std::int64_t ticket, std::int64_t account, double profit) {
        performance::TradeRow t;
        t.ticket = ticket;
        t.account_id = account;
        t.profit = profit;
        return t;
    };
    auto check = [](std::int64_t ticket, std::optional<std::int64_t> account, std::vector<CheckItem> items) {
        PretradeCheck c;
        c.ticket = ticket;
        c.account_id = account;
        c.items = std::move(items);
        return c;
    };
    EXPECT_FALSE(rule_keeping_text(rule_keeping_stats({}, {})).has_value());

    const std::vector<performance::TradeRow> two{trade(1, 7, 10), trade(2, 7, -5)};
    const std::vector<PretradeCheck> checks{check(1, 7, {{"a", "plan", "ok", ""}}),
                                            check(2, std::nullopt, {{"b", "stop", "no", ""}})};
    auto s = rule_keeping_stats(two, checks);
    EXPECT_EQ(rule_keeping_text(s), "With every rule kept: 1 trade, +10.00. With a rule broken: 1 trade, -5.00. "
                                    "Broken most: \"stop\" (1\u00d7, -5.00).");

    // A check of another account is skipped; ticket 0 checks never count; a rule repeated in one
    // check counts twice.
    const std::vector<performance::TradeRow> more{trade(3, 7, 4), trade(4, 7, -8), trade(5, 7, 3), trade(0, 7, 1)};
    const std::vector<PretradeCheck> more_checks{
        check(3, 9, {{"x", "stop", "no", ""}}),
        check(4, 7, {{"x", "size", "fail", ""}, {"y", "size", "fail", ""}, {"z", "news", "no", ""}}),
        check(5, 7, {{"x", "news", "no", ""}, {"y", "news", "no", ""}}),
        check(0, std::nullopt, {{"x", "stop", "no", ""}})};
    auto m = rule_keeping_stats(more, more_checks);
    EXPECT_EQ(m.kept_trades, 0u);
    EXPECT_EQ(m.broken_trades, 2u);
    EXPECT_EQ(m.broken_wins, 1u);
    EXPECT_DOUBLE_EQ(m.broken_net, -5.0);
    EXPECT_EQ(m.broken_rules, (std::vector<BrokenRule>{{"news", 3, -2.0}, {"size", 2, -16.0}}));

    // Among equal counts the costliest comes first.
    auto tie = rule_keeping_stats({trade(6, 7, 5), trade(7, 7, -5)},
                                  {check(6, 7, {{"x", "a", "no", ""}}), check(7, 7, {{"x", "b", "no", ""}})});
    EXPECT_EQ(tie.broken_rules, (std::vector<BrokenRule>{{"b", 1, -5.0}, {"a", 1, 5.0}}));
    EXPECT_EQ(rule_keeping_text(tie), "With every rule kept: 0 trades, +0.00. With a rule broken: 2 trades, +0.00. "
                                      "Broken most: \"b\" (1\u00d7, -5.00).");
}

TEST_F(FillsDb, MoodNoteCutTo300Characters) {
    std::string note;
    for (int i = 0; i < 301; ++i) note += "\u00e9";
    auto id = record_mood(shared(), 5, "calm", note);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(num("SELECT length(note) FROM companion_moods"), 300);
    EXPECT_EQ(text("SELECT mood FROM companion_moods"), "calm");
}

}  // namespace
}  // namespace corvane::exec_quality
