// Trade strategy attribution and experiment package notes on a real history.db.
#include "agents/records/attribution.hpp"

#include <gtest/gtest.h>

#include "agents/records/packages.hpp"
#include "agents/records/test_db.hpp"

using namespace corvane;
using namespace corvane::records;

namespace {

class AttributionTest : public records::testing::HistoryDbTest {
protected:
    TradeStrategyLinks load() {
        auto g = shared().lock();
        auto l = load_trade_strategy_links(g.db());
        EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().message);
        return l ? *l : TradeStrategyLinks{};
    }
};

}  // namespace

TEST_F(AttributionTest, LinksAssertionsConflictsAndViews) {
    run("INSERT INTO strat_refs (id, kind, source_id, version_id, version_label, name_at_ref, snapshot, snapshot_hash,"
        " created_ms) VALUES (3, 'rule', '5', '7', 'v2', 'Breakout', '{}', '" + std::string(64, 'a') + "', 1);"
        "INSERT INTO strat_plans (id, origin, proposal_id, symbol, side, rationale, created_ms) VALUES"
        " (7, 'ai', 1, 'EURUSD', 'BUY', 'r', 1), (8, 'manual', NULL, 'EURUSD', 'BUY', 'r', 1);"
        "INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state,"
        " captured_ref_id, captured_plan_id, created_ms) VALUES"
        " (1, 1, 'mt4_ticket', 11, 1, 'rule', 'captured', 3, NULL, 1),"
        " (2, 1, 'mt4_ticket', 12, 1, 'ai', 'recovered', NULL, 7, 1),"
        " (3, 1, 'mt4_ticket', 13, 1, 'manual', 'captured', 3, NULL, 1);"
        "INSERT INTO strat_pieces (trade_id, entry_id, link, linked_ms) VALUES"
        " (101, 1, 'own_ticket', 1), (102, 2, 'own_ticket', 1), (103, 3, 'own_ticket', 1);"
        // Trade 103: an entry assertion (newer) and a trade assertion (older): the entry one applies.
        "INSERT INTO strat_assertions (id, target, target_id, state, ref_id, plan_id, by, at_ms) VALUES"
        " (9, 'trade', 103, 'assigned_after_close', NULL, 8, 'user', 1),"
        " (12, 'entry', 3, 'selected_after_entry', NULL, 7, 'user', 1),"
        // Trade 104 has no piece, only a trade assertion.
        " (13, 'trade', 104, 'assigned_after_close', 3, NULL, 'user', 1),"
        // Trade 101: a newest 'cleared' on the entry hides an older trade assertion too.
        " (14, 'trade', 101, 'mixed', NULL, 8, 'user', 1),"
        " (15, 'entry', 1, 'cleared', NULL, NULL, 'user', 1);"
        "INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)"
        " VALUES (1, 'key_mismatch', '[102]', '{\"source\":\"hist2\"}', '{}', 1)");
    const auto l = load();

    auto v101 = trade_strategy_view(l, 101);
    EXPECT_EQ(v101.label, "Selected before entry");
    EXPECT_FALSE(v101.asserted);
    EXPECT_EQ(v101.strategy_kind, std::optional<std::string>("rule"));
    EXPECT_EQ(v101.strategy_name, std::optional<std::string>("Breakout"));
    EXPECT_EQ(v101.strategy_version, std::optional<std::string>("v2"));

    auto v102 = trade_strategy_view(l, 102);
    EXPECT_EQ(v102.state, "recovered");
    EXPECT_EQ(v102.label, "Identity conflict: check records");
    EXPECT_TRUE(v102.unknown);
    EXPECT_EQ(v102.strategy_kind, std::optional<std::string>("plan"));
    EXPECT_EQ(v102.strategy_name, std::optional<std::string>("The lead's plan"));
    EXPECT_EQ(v102.strategy_version, std::optional<std::string>("plan #7"));

    auto v103 = trade_strategy_view(l, 103);
    EXPECT_EQ(v103.label, "Assigned after entry");
    EXPECT_TRUE(v103.asserted);
    EXPECT_EQ(v103.strategy_version, std::optional<std::string>("plan #7"));

    auto v104 = trade_strategy_view(l, 104);
    EXPECT_EQ(v104.label, "Assigned after close");
    EXPECT_FALSE(v104.has_entry);
    EXPECT_EQ(v104.strategy_name, std::optional<std::string>("Breakout"));

    auto v999 = trade_strategy_view(l, 999);
    EXPECT_EQ(v999.label, "Not recorded");
    EXPECT_TRUE(v999.unknown);
    EXPECT_FALSE(v999.strategy_kind.has_value());

    // A reference missing from the index shows nothing, even with a plan; a missing plan is "Your quick plan".
    TradeStrategyLink odd{999, 7, std::nullopt, "captured", false, false};
    EXPECT_FALSE(strategy_link_names(l, odd).has_value());
    TradeStrategyLink missing_plan{std::nullopt, 55, std::nullopt, "captured", false, false};
    EXPECT_EQ(strategy_link_names(l, missing_plan)->first, "Your quick plan");
    EXPECT_EQ(capture_state_label("something else"), "Not recorded");

    // The approach record of a trade row, and what an intent's reference or plan is called.
    const TradeApproach a102 = trade_approach(l, 102);
    EXPECT_EQ(a102.text, "Identity conflict: check records");
    EXPECT_TRUE(a102.needs_review && a102.conflict && a102.linked);
    EXPECT_EQ(a102.version_label, std::optional<std::string>("plan #7"));
    EXPECT_TRUE(trade_approach(l, 103).retrospective);
    using Names = std::optional<std::pair<std::string, std::string>>;
    EXPECT_EQ(intent_strategy_label(l, 3, std::nullopt), (Names{{"Breakout", "v2"}}));
    EXPECT_EQ(intent_strategy_label(l, std::nullopt, 7), (Names{{"The lead's plan", "plan #7"}}));
    EXPECT_EQ(intent_strategy_label(l, std::nullopt, 8), (Names{{"Your quick plan", "plan #8"}}));
    EXPECT_EQ(intent_strategy_label(l, 999, std::nullopt), std::nullopt);
    EXPECT_EQ(intent_strategy_label(l, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(intent_strategy_kind(l, 3, std::nullopt), std::optional<std::string>("rule"));
    EXPECT_EQ(intent_strategy_kind(l, std::nullopt, 8), std::optional<std::string>("plan"));
    EXPECT_EQ(intent_strategy_kind(l, std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(AttributionTest, NoStrategyTablesGiveTheEmptyIndexAndAReadErrorFailsTheLoad) {
    open_at(65);  // conflicts exist, strat_pieces not yet
    run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)"
        " VALUES (1, 'key_mismatch', '[5]', '{}', '{}', 1)");
    auto v = trade_strategy_view(load(), 5);
    EXPECT_EQ(v.label, "Not recorded");
    EXPECT_FALSE(v.identity_conflict);

    open_at(-1);
    run("DROP TABLE strat_plans");
    auto g = shared().lock();
    EXPECT_FALSE(load_trade_strategy_links(g.db()).has_value());
}

TEST_F(AttributionTest, PackageChangeNotesAndRerunNotes) {
    const std::string tail =
        " Rerun still uses the prices stored with it, so it repeats exactly; a new test on today's history may give a "
        "different result.";
    EXPECT_EQ(data_change_text(1, 0, 4, "EURUSD H1", std::nullopt, std::nullopt),
              "The price history changed since this test: 1 bar now has different prices, 4 bars were added in its "
              "period that it didn't have (EURUSD H1, broker time)." + tail);
    EXPECT_EQ(data_change_text(3, 1, 0, "X", 60, 60),
              "The price history changed since this test: 3 bars now have different prices, 1 bar is no longer in the "
              "price history (X, at 1970.01.01 00:01, broker time)." + tail);
    EXPECT_EQ(data_change_text(0, 2, 1, "X", 0, 86400),
              "The price history changed since this test: 2 bars are no longer in the price history, 1 bar was added "
              "in its period that it didn't have (X, between 1970.01.01 00:00 and 1970.01.02 00:00, broker time)." + tail);
    EXPECT_EQ(data_change_text(0, 0, 0, "X", 5, std::nullopt),
              "The price history changed since this test:  (X, broker time)." + tail);

    run("INSERT INTO experiment_packages (kind, owner_id, format, state, payload, bytes, bar_count, data_hash,"
        " sim_version, reason, created_ms) VALUES ('backtest', 1, 1, 'stored', x'00', 10, 5, 'h', 3, '', 100),"
        " ('backtest', 2, 1, 'skipped', NULL, 0, 0, '', 3, '', 100),"
        " ('backtest', 3, 1, 'deleted', NULL, 0, 5, 'h', 3, '', 100);"
        "INSERT INTO package_data_checks (kind, owner_id, log_id, state, changed, missing, added, series, checked_ms)"
        " VALUES ('backtest', 1, 1, 'changed', 1, 0, 0, 'EURUSD H1', 100),"
        " ('backtest', 3, 1, 'changed', 1, 0, 0, 'E', 100)");
    auto g = shared().lock();
    auto stored = experiment_package_rows(g.db(), "backtest", 1);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    EXPECT_EQ(stored->state, "stored");
    ASSERT_TRUE(stored->change_note.has_value());
    EXPECT_TRUE(stored->change_note->starts_with("The price history changed since this test: 1 bar now has"));
    EXPECT_FALSE(experiment_package_rows(g.db(), "backtest", 3)->change_note.has_value());  // not stored
    EXPECT_EQ(experiment_package_rows(g.db(), "backtest", 9)->state, "none");

    struct Case {
        std::int64_t id;
        bool exists;
        std::string text;
        bool exact;
    } cases[] = {
        {1, true,
         "This test can be repeated exactly: the prices it used are stored with it (Backtester \u2192 Saved runs "
         "\u2192 Rerun).",
         true},
        {1, false,
         "This test can't be repeated from here: the original run, and any prices stored with it, was deleted.", false},
        {2, true, "Re-running this test may give a different result: its prices weren't stored ().", false},
        {3, true, "Re-running this test may give a different result: the prices stored with it were deleted.", false},
        {9, true, "Re-running this test may give a different result: the price history it used isn't stored with it.",
         false},
    };
    for (const auto& c : cases) {
        auto n = rerun_note(g.db(), c.id, c.exists);
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(n->text, c.text) << c.id;
        EXPECT_EQ(n->exact, c.exact) << c.id;
    }
}
