#include "app/commands/trade_rule_commands.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "app/terms/terms.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

class TradeRuleCommands : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        settings = settings::default_settings();
        auto c = std::make_shared<TradeRuleContext>();
        c->history_db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        c->with_settings = [this](const std::function<void(settings::Settings&)>& fn) {
            std::lock_guard l(mutex);
            fn(settings);
        };
        c->current_account = [this] { return account; };
        c->now_ms = [] { return std::int64_t{5000}; };
        c->emit = [this](std::string_view name, const Json& payload) {
            events.push_back(std::string(name) + ":" + to_json(payload));
        };
        register_trade_rule_commands(dispatcher, c);
    }

    std::string call(const std::string& command, const std::string& args = "{}") {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, *parse_json(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }

    std::mutex mutex;
    settings::Settings settings;
    std::optional<std::int64_t> account;
    std::vector<std::string> events;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(TradeRuleCommands, OverviewOfAFreshDatabase) {
    const std::string ov = call("trade_rules_overview");
    EXPECT_TRUE(ov.starts_with(R"({"settings":{"enabled":false,"default_manual":null,"default_auto":null},"presets":[{"id":2,"name":"Breakeven only","rules":{"breakeven":true,"be_at":1,)"))
        << ov;
    EXPECT_NE(ov.find(R"("summary":"BE at 1R · close 50% at 2R · then BE · 2×ATR H1 trail from 2R"}],"trades":[],"desk_magic":20261105,"own_exit_tickets":[]})"),
              std::string::npos)
        << ov;
    EXPECT_TRUE(events.empty());
}

TEST_F(TradeRuleCommands, EachChangeAnnouncesOnceAndRefusalsNothing) {
    const std::string saved = call("trade_preset_save", R"({"preset":{"name":" Tight ","rules":{"be_at":0.5,"trail":"points"}}})");
    EXPECT_EQ(saved,
              R"({"id":3,"name":"Tight","rules":{"breakeven":true,"be_at":0.5,"be_unit":"r","be_buffer_points":0,"trail":"points","trail_from_r":1,"trail_atr":2,"trail_points":200,"trail_bars":5,"trail_tf":"H1","partial1_r":0,"partial1_pct":0,"partial2_r":0,"partial2_pct":0,"be_after_partial":false,"time_stop_hours":0,"time_stop_r":0.5},"summary":"BE at 0.5R · 200-point trail from 1R"})");
    EXPECT_EQ(events, std::vector<std::string>{"trade-rules-changed:null"});
    const std::pair<const char*, const char*> refused[] = {
        {R"({"preset":{"name":"standard","rules":{}}})", "there is already a preset called \"standard\""},
        {R"({"preset":{"name":"x","rules":{"be_at":30}}})", "breakeven must trigger above 0 and at most 20 R"},
        {R"({"preset":{"id":3,"name":"Breakeven only","rules":{}}})", "there is already a preset called \"Breakeven only\""},
        {R"({"preset":{"name":"x"}})", "invalid args `preset` for command `trade_preset_save`: missing field `rules`"},
        {R"({"preset":{"name":"x","rules":{"trail":"ATR"}}})",
         "invalid args `preset` for command `trade_preset_save`: unknown variant `ATR`, expected one of `off`, `atr`, `points`, `swing`"},
        {R"({"preset":{"id":-1,"name":"x","rules":{}}})",
         "invalid args `preset` for command `trade_preset_save`: invalid value: integer `-1`, expected u64"},
        {R"({"preset":[]})", "invalid args `preset` for command `trade_preset_save`: invalid type: sequence, expected struct NewPreset"},
    };
    for (const auto& [args, want] : refused) EXPECT_EQ(call("trade_preset_save", args), std::string("!") + want) << args;
    EXPECT_EQ(call("trade_preset_save", R"({"preset":{"id":3,"name":"TIGHT","rules":{}}})").substr(0, 25),
              R"({"id":3,"name":"TIGHT","r)");
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(TradeRuleCommands, SwitchingOnNeedsTheTermsAndLeavesTheStoreUntouched) {
    EXPECT_EQ(call("trade_rules_set", R"({"settings":{"enabled":true,"default_manual":1}})"),
              "!Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    EXPECT_EQ(num("SELECT COUNT(*) FROM app_kv WHERE k = 'trade_rules'"), 0);
    EXPECT_EQ(call("trade_rules_set", R"({"settings":{"enabled":false,"default_manual":99}})"),
              "!that preset no longer exists");
    EXPECT_EQ(call("trade_rules_set", R"({"settings":"on"})"),
              "!invalid args `settings` for command `trade_rules_set`: invalid type: string \"on\", expected struct Settings");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(call("trade_rules_set", R"({"settings":{}})"), "null");
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'trade_rules'"),
              R"({"enabled":false,"default_manual":null,"default_auto":null})");
    settings.terms_accepted_version = std::string(terms::kTermsVersion);
    EXPECT_EQ(call("trade_rules_set", R"({"settings":[true,1,2]})"), "null");
    EXPECT_EQ(events.size(), 2u);
    // Deleting a default preset nulls it in the settings and on its trades.
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":42,"presetId":2})"), "null");
    EXPECT_EQ(call("trade_preset_delete", R"({"id":2})"), "null");
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'trade_rules'"),
              R"({"enabled":true,"default_manual":1,"default_auto":null})");
    EXPECT_EQ(text("SELECT IFNULL(preset_id, 'none') FROM trade_rule_trades WHERE ticket = 42"), "none");
    EXPECT_EQ(call("trade_preset_delete", R"({"id":2})"), "null");
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(TradeRuleCommands, PickWritesTheTradersRowAndItsSnapshot) {
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":7,"presetId":1})"),
              "!Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    settings.terms_accepted_version = std::string(terms::kTermsVersion);
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":7,"presetId":77})"), "!that preset no longer exists");
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":"7"})"),
              "!invalid args `ticket` for command `trade_rule_pick`: invalid type: string \"7\", expected i64");
    EXPECT_TRUE(events.empty());
    run("INSERT INTO trading_accounts (id, platform, login, server, origin, created_ms) VALUES (3, 'MT4', '1', 's', 't', 1)");
    account = 3;
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":7,"presetId":1})"), "null");
    EXPECT_EQ(text("SELECT picked_by || ':' || preset_id || ':' || account_id FROM trade_rule_trades WHERE ticket = 7"),
              "you:1:3");
    EXPECT_EQ(text("SELECT json_extract(mgmt_snapshot, '$.name') FROM strat_entries WHERE open_ticket = 7 AND ns = 'mt4_ticket'"),
              "Standard");
    // No preset: the trade is not managed.
    EXPECT_EQ(call("trade_rule_pick", R"({"ticket":7})"), "null");
    EXPECT_EQ(text("SELECT IFNULL(preset_id, 'none') FROM trade_rule_trades WHERE ticket = 7"), "none");
    EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace corvane::commands
