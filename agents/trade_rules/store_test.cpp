#include <gtest/gtest.h>

#include "agents/records/mgmt_snapshot.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"
#include "agents/trade_rules/overview.hpp"
#include "agents/trade_rules/presets.hpp"
#include "agents/trade_rules/trades.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_rules {
namespace {

class TradeRuleStore : public records::testing::HistoryDbTest {
protected:
    Result<Preset> save(std::optional<std::uint64_t> id, std::string name, Rules rules = {}) {
        auto g = shared().lock();
        return save_preset(g.db(), NewPreset{id, std::move(name), std::move(rules)}, 1000);
    }
    std::string err(const Result<Preset>& r) { return r ? std::string("ok") : r.error().message; }
};

TEST_F(TradeRuleStore, BuiltInPresetsListInNameOrderWithSummaries) {
    auto g = shared().lock();
    auto presets = list_presets(g.db());
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0].name, "Breakeven only");
    EXPECT_EQ(presets[0].summary, "BE at 1R");
    EXPECT_EQ(presets[1].name, "Standard");
    EXPECT_EQ(presets[1].summary, "BE at 1R \u00b7 close 50% at 2R \u00b7 then BE \u00b7 2\u00d7ATR H1 trail from 2R");
    // A damaged rules text shows the default rules, never failing the list.
    ASSERT_TRUE(g->run("UPDATE trade_presets SET rules = 'nope' WHERE name = 'Standard'"));
    EXPECT_EQ(list_presets(g.db())[1].rules, Rules{});
}

TEST_F(TradeRuleStore, SavingCreatesRenamesAndRefuses) {
    const std::string sixty(60, 'x');
    std::string wide;
    for (int i = 0; i < 60; ++i) wide += "\u00e9";
    EXPECT_EQ(err(save(std::nullopt, "   ")), "a preset needs a name of 1-60 characters");
    EXPECT_EQ(err(save(std::nullopt, sixty + "y")), "a preset needs a name of 1-60 characters");
    EXPECT_EQ(err(save(std::nullopt, wide)), "ok");
    EXPECT_EQ(err(save(std::nullopt, "  standard ")), "there is already a preset called \"standard\"");
    Rules bad;
    bad.be_at = 0;
    EXPECT_EQ(err(save(std::nullopt, "Mine", bad)), "breakeven must trigger above 0 and at most 20 R");
    auto mine = save(std::nullopt, " Mine ");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name, "Mine");
    EXPECT_EQ(mine->summary, "BE at 1R");
    auto renamed = save(static_cast<std::uint64_t>(mine->id), "MINE");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "MINE");
    EXPECT_EQ(err(save(999, "Other")), "preset not found");
    EXPECT_TRUE(preset_json(*renamed).starts_with(fmt::format("{{\"id\":{},\"name\":\"MINE\",\"rules\":{{", renamed->id)));
}

TEST_F(TradeRuleStore, RuleExitPresetReusesEqualRulesAndNumbersTakenNames) {
    auto g = shared().lock();
    Rules standard = list_presets(g.db())[1].rules;
    EXPECT_EQ(*rule_exit_preset(g.db(), "anything", standard, 5), list_presets(g.db())[1].id);
    Rules a;
    a.be_at = 2;
    Rules b;
    b.be_at = 3;
    auto first = rule_exit_preset(g.db(), " Breakout ", a, 5);
    ASSERT_TRUE(first);
    auto second = rule_exit_preset(g.db(), "Breakout", b, 5);
    ASSERT_TRUE(second);
    EXPECT_EQ(preset_by_id(g.db(), *first)->name, "Rule \"Breakout\" exits");
    EXPECT_EQ(preset_by_id(g.db(), *second)->name, "Rule \"Breakout\" exits (2)");
    // A long rule name is cut as a whole base name, so the numbered candidates still fit.
    const std::string long_name(70, 'n');
    Rules c;
    c.be_at = 4;
    Rules d;
    d.be_at = 5;
    auto l1 = rule_exit_preset(g.db(), long_name, c, 5);
    auto l2 = rule_exit_preset(g.db(), long_name, d, 5);
    ASSERT_TRUE(l1 && l2) << (l2 ? "" : l2.error().message);
    EXPECT_EQ(text::char_count(preset_by_id(g.db(), *l1)->name), 52u);
    EXPECT_EQ(preset_by_id(g.db(), *l2)->name, preset_by_id(g.db(), *l1)->name + " (2)");
}

TEST_F(TradeRuleStore, SettingsReadLenientlyAndRefuseMissingPresets) {
    auto g = shared().lock();
    EXPECT_EQ(load_trade_rule_settings(g.db()), Settings{});
    ASSERT_TRUE(g->run("INSERT INTO app_kv (k, v) VALUES ('trade_rules', '{\"enabled\":true}')"));
    EXPECT_EQ(load_trade_rule_settings(g.db()), (Settings{true, std::nullopt, std::nullopt}));
    for (const char* bad : {"{\"enabled\":true,\"enabled\":true}", "[true,1,2]", "nonsense", "{\"default_manual\":\"x\"}"}) {
        ASSERT_TRUE(g->run("UPDATE app_kv SET v = ?1 WHERE k = 'trade_rules'", std::string(bad)));
        EXPECT_EQ(load_trade_rule_settings(g.db()), Settings{}) << bad;
    }
    EXPECT_EQ(save_trade_rule_settings(g.db(), Settings{false, 99, std::nullopt}).error().message,
              "that preset no longer exists");
    ASSERT_TRUE(save_trade_rule_settings(g.db(), Settings{true, 1, 2}));
    EXPECT_EQ(*g->query_text("SELECT v FROM app_kv WHERE k = 'trade_rules'"),
              R"({"enabled":true,"default_manual":1,"default_auto":2})");
    ASSERT_TRUE(switch_off_trade_rules_after_restore(g.db()));
    EXPECT_EQ(load_trade_rule_settings(g.db()), (Settings{false, 1, 2}));
    auto arr = settings_from_value(*parse_json("[true, null, 2]"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, (Settings{true, std::nullopt, 2}));
    EXPECT_EQ(settings_from_value(*parse_json(R"({"default_auto":-1})")).error().message,
              "invalid value: integer `-1`, expected u64");
}

TEST_F(TradeRuleStore, DeletingAPresetClearsItEverywhereTogether) {
    auto g = shared().lock();
    ASSERT_TRUE(save_trade_rule_settings(g.db(), Settings{true, 1, 2}));
    ASSERT_TRUE(pick_rule_trade(g.db(), 7, 2, std::nullopt, 10));
    ASSERT_TRUE(delete_preset(g.db(), 2));
    EXPECT_EQ(load_trade_rule_settings(g.db()), (Settings{true, 1, std::nullopt}));
    EXPECT_EQ(*g->query_int("SELECT COUNT(*) FROM trade_rule_trades WHERE preset_id IS NULL"), 1);
    EXPECT_TRUE(delete_preset(g.db(), 424242));
    // A failing step undoes the whole delete: the preset and its trade stay.
    ASSERT_TRUE(pick_rule_trade(g.db(), 8, 1, std::nullopt, 10));
    ASSERT_TRUE(g->exec("CREATE TRIGGER no_kv BEFORE INSERT ON app_kv BEGIN SELECT RAISE(ABORT, 'kv refused'); END"));
    EXPECT_EQ(delete_preset(g.db(), 1).error().message, "kv refused");
    EXPECT_TRUE(preset_by_id(g.db(), 1));
    EXPECT_EQ(*g->query_int("SELECT preset_id FROM trade_rule_trades WHERE ticket = 8"), 1);
    EXPECT_EQ(load_trade_rule_settings(g.db()).default_manual, 1u);
}

TEST_F(TradeRuleStore, WritersKeepTheirConflictRules) {
    auto g = shared().lock();
    auto row = [&](std::int64_t ticket) {
        for (auto& t : list_rule_trades(g.db()))
            if (t.ticket == ticket) return t;
        return RuleTrade{};
    };
    // A rule's exits never override the trader's pick.
    ASSERT_TRUE(pick_rule_trade(g.db(), 1, std::nullopt, 5, 10));
    ASSERT_TRUE(write_rule_exit_trade(g.db(), {1, 2, " eurusd ", "buy", 1.1, 1.09}, 5, 20));
    EXPECT_EQ(row(1).picked_by, "you");
    EXPECT_FALSE(row(1).preset_id);
    // Over a default row: preset and picked_by change; the first stop only while no step is done.
    RuleTrade t;
    t.ticket = 2;
    t.preset_id = 1;
    t.symbol = "EURUSD";
    t.side = "BUY";
    t.initial_sl = 1.05;
    t.be_done = true;
    t.seen = true;
    ASSERT_TRUE(upsert_rule_trade(g.db(), t, 5, 10));
    ASSERT_TRUE(write_rule_exit_trade(g.db(), {2, 2, "eurusd", "BUY", 1.1, 1.09}, 5, 20));
    EXPECT_EQ(row(2).picked_by, "rule");
    EXPECT_EQ(row(2).preset_id, 2);
    EXPECT_EQ(row(2).initial_sl, 1.05);
    ASSERT_TRUE(write_rule_exit_trade(g.db(), {3, 2, " gbpusd ", "sell", 1.3, 1.31}, std::nullopt, 20));
    EXPECT_EQ(row(3).symbol, "GBPUSD");
    EXPECT_EQ(row(3).side, "SELL");
    // The trader's pick keeps the row's facts and clears the retry wait.
    record_rule_trade_action(g.db(), 2, "stop move refused", 99999, 30);
    ASSERT_TRUE(pick_rule_trade(g.db(), 2, 1, std::nullopt, 40));
    EXPECT_EQ(row(2).retry_after_ms, 0);
    EXPECT_EQ(row(2).initial_sl, 1.05);
    EXPECT_EQ(row(2).account_id, 5);
    EXPECT_TRUE(set_rule_trade_flag(g.db(), 2, TradeFlag::TrailOn, true));
    EXPECT_TRUE(row(2).trail_on);
    EXPECT_FALSE(set_rule_trade_flag(g.db(), 404, TradeFlag::BeDone, true));
    note_rule_action_refused(g.db(), 2, 1000, "partial close 1", "market closed");
    EXPECT_EQ(*row(2).last_action, "partial close 1 refused: market closed; trying again in 5 minutes");
    EXPECT_EQ(row(2).retry_after_ms, 301000);
}

TEST_F(TradeRuleStore, ARowOfAnotherAccountIsANewTrade) {
    auto g = shared().lock();
    RuleTrade t;
    t.ticket = 9;
    t.preset_id = 1;
    t.initial_sl = 1.05;
    t.be_done = t.p1_done = true;
    t.seen = true;
    ASSERT_TRUE(upsert_rule_trade(g.db(), t, 5, 10));
    // The same ticket on account 6: nothing of account 5's trade carries over.
    ASSERT_TRUE(write_rule_exit_trade(g.db(), {9, 2, "EURUSD", "BUY", 1.2, 1.19}, 6, 50));
    auto rows = list_rule_trades(g.db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].account_id, 6);
    EXPECT_EQ(rows[0].initial_sl, 1.19);
    EXPECT_FALSE(rows[0].be_done || rows[0].p1_done || rows[0].seen);
    EXPECT_EQ(*g->query_int("SELECT first_seen_ms FROM trade_rule_trades"), 50);
    ASSERT_TRUE(pick_rule_trade(g.db(), 9, 1, 7, 60));
    EXPECT_EQ(*g->query_int("SELECT first_seen_ms FROM trade_rule_trades"), 60);
    EXPECT_EQ(*g->query_text("SELECT picked_by || ':' || account_id || ':' || initial_sl FROM trade_rule_trades"),
              "you:7:0.0");
    // An unknown account keeps the row (only a known, different account starts afresh).
    ASSERT_TRUE(pick_rule_trade(g.db(), 9, std::nullopt, std::nullopt, 70));
    EXPECT_EQ(*g->query_int("SELECT first_seen_ms FROM trade_rule_trades"), 60);
}

TEST_F(TradeRuleStore, InitialStopByTicketOrByTheOpenTrade) {
    auto g = shared().lock();
    ASSERT_TRUE(g->run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl, "
                       "seen, first_seen_ms, account_id) VALUES (100, 'EURUSD', 'BUY', 1.10000, 5000, 0.00001, 1.09, 1, "
                       "1, 3), (101, 'EURUSD', 'BUY', 1.2, 6000, 0.00001, 1.19, 1, 1, NULL)"));
    EXPECT_EQ(rule_trade_initial_stop(g.db(), 3, 100, "", "", 0, 0), 1.09);
    EXPECT_FALSE(rule_trade_initial_stop(g.db(), 4, 100, "x", "BUY", 0, 0));
    EXPECT_EQ(rule_trade_initial_stop(g.db(), 3, 555, "eurusd", "BUY", 5000, 1.100004), 1.09);
    EXPECT_FALSE(rule_trade_initial_stop(g.db(), 3, 555, "eurusd", "BUY", 5000, 1.100006));
    EXPECT_EQ(rule_trade_initial_stop(g.db(), 9, 101, "", "", 0, 0), 1.19);
}

TEST_F(TradeRuleStore, ManagementSnapshotIsWrittenOnceInTheRightNamespace) {
    EXPECT_EQ(records::ticket_namespace_for_platform(" mt5 "), "mt5_position");
    EXPECT_EQ(records::ticket_namespace_for_platform("MT5x"), "mt4_ticket");
    EXPECT_EQ(records::ticket_namespace_for_platform(""), "mt4_ticket");
    auto g = shared().lock();
    ASSERT_TRUE(g->run("INSERT INTO trading_accounts (id, platform, login, server, origin, created_ms) VALUES (2, ' mt5 ', '1', 's', 'test', 1)"));
    records::record_management_snapshot(g.db(), 2, 77, 0, 2, "you", 123);
    const std::string snap = g->query_text("SELECT mgmt_snapshot FROM strat_entries WHERE open_ticket = 77 AND ns = 'mt5_position'")->value();
    const std::string rules = R"({"be_at":1,"be_buffer_points":10,"be_unit":"r","breakeven":true,"trail":"off"})";
    EXPECT_EQ(snap, R"({"at_ms":123,"name":"Breakeven only","picked_by":"you","preset_id":2,"rules":)" + rules +
                        R"(,"rules_hash":")" + records::sha256_hex(rules) + "\"}");
    EXPECT_EQ(*g->query_int("SELECT opened_ms FROM strat_entries WHERE open_ticket = 77"), 123);
    records::record_management_snapshot(g.db(), 2, 77, 0, 1, "default", 456);
    EXPECT_EQ(*g->query_text("SELECT mgmt_snapshot FROM strat_entries WHERE open_ticket = 77"), snap);
    records::record_management_snapshot(g.db(), 99, 78, 0, 1, "you", 1);  // no such account: nothing
    records::record_management_snapshot(g.db(), 2, 0, 0, 1, "you", 1);    // no ticket: nothing
    EXPECT_EQ(*g->query_int("SELECT COUNT(*) FROM strat_entries"), 1);
}

}  // namespace
}  // namespace corvane::trade_rules
