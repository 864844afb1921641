// Trade rules and price alerts of a started corvane on a fresh data folder, called over the gateway
// like a window does; the price alert takes its first price from the simulated Expert Advisor.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class TradeMgmtOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-trade-mgmt");
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return raw("trade_rules_overview", "{}").first == 200; })) << read_file(root / "app.err");
    }
    void TearDown() override {
        kill_and_reap(ea);
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::pair<int, std::string> raw(const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    Json ok(const std::string& command, const std::string& body) {
        auto [code, text] = raw(command, body);
        EXPECT_EQ(code, 200) << command << " " << text;
        return parse_json(text).value_or(Json());
    }
    std::string refused(const std::string& command, const std::string& body) {
        auto [code, text] = raw(command, body);
        EXPECT_EQ(code, 400) << command << " " << text;
        return parse_json(text).value_or(Json()).get<std::string>();
    }

    fs::path root;
    pid_t app = -1, ea = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(TradeMgmtOverGateway, PresetsSettingsAndPicks) {
    auto [code, body] = raw("trade_rules_overview", "{}");
    ASSERT_EQ(code, 200);
    EXPECT_TRUE(body.starts_with(R"({"settings":{"enabled":false,"default_manual":null,"default_auto":null},"presets":[{"id":2,"name":"Breakeven only",)"))
        << body;
    EXPECT_TRUE(body.ends_with(R"(,"trades":[],"desk_magic":20261105,"own_exit_tickets":[]})")) << body;

    const Json saved = ok("trade_preset_save", R"({"preset":{"name":"Swing","rules":{"trail":"swing","trail_tf":"H4"}}})");
    EXPECT_EQ(saved["summary"], "BE at 1R · 5-bar H4 swing trail from 1R");
    const std::int64_t id = saved["id"];
    EXPECT_EQ(ok("trade_preset_save", fmt::format(R"({{"preset":{{"id":{},"name":"Swing trades","rules":{{}}}}}})", id))["name"],
              "Swing trades");
    EXPECT_EQ(refused("trade_preset_save", R"({"preset":{"name":"SWING TRADES","rules":{}}})"),
              "there is already a preset called \"SWING TRADES\"");
    EXPECT_EQ(refused("trade_preset_save", R"({"preset":{"name":"x","rules":{"be_at":1,"be_at":2}}})"),
              "invalid args `preset` for command `trade_preset_save`: duplicate field `be_at` at line 1 column 48");

    // Switching on before the terms are accepted changes nothing.
    EXPECT_EQ(refused("trade_rules_set", R"({"settings":{"enabled":true}})"),
              "Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    EXPECT_EQ(ok("trade_rules_overview", "{}")["settings"]["enabled"], false);
    ok("trade_rules_set", fmt::format(R"({{"settings":[false,{},1]}})", id));
    ok("trade_rule_pick", R"({"ticket":555})");
    ok("trade_preset_delete", fmt::format(R"({{"id":{}}})", id));
    const Json ov = ok("trade_rules_overview", "{}");
    EXPECT_EQ(ov["settings"], parse_json(R"({"enabled":false,"default_manual":null,"default_auto":1})").value());
    EXPECT_EQ(ov["presets"].size(), 2u);
    ASSERT_EQ(ov["trades"].size(), 1u);
    EXPECT_EQ(ov["trades"][0]["picked_by"], "you");
    EXPECT_TRUE(ov["trades"][0]["next"].is_null());
}

TEST_F(TradeMgmtOverGateway, AnAlertStartsFromTheTerminalsBid) {
    std::uint16_t bridge = 0;
    ASSERT_TRUE(eventually([&] {
        bridge = ok("get_status", "{}")["listen_port"].get<std::uint16_t>();
        return bridge != 0;
    }));
    const std::string key = ok("get_bridge_key", "{}").get<std::string>();
    ea = spawn_process({CORVANE_SIM_EA_BIN, "--url", "http://127.0.0.1:" + std::to_string(bridge), "--key", key, "--login",
                        "5551234", "--poll-ms", "20"},
                       {"PATH=/usr/bin:/bin"}, {root / "ea.out"}, {root / "ea.err"});
    ASSERT_GT(ea, 0);
    ASSERT_TRUE(eventually([&] { return ok("get_status", "{}")["ea_online"] == true; }));

    const Json view = ok("price_alert_save", R"({"alert":{"symbol":" eurusd ","kind":"cross_above","level":1.2,"note":"n"}})");
    EXPECT_EQ(view.size(), 20u);
    EXPECT_EQ(view["symbol"], "EURUSD");
    EXPECT_EQ(view["condition"], "crosses above 1.2");
    EXPECT_EQ(view["last_price"], 1.1);
    EXPECT_NE(read_file(root / "ea.out").find("QUOTE|EURUSD"), std::string::npos);
    // A bar kind asks for no quote and starts without a price.
    const Json bar = ok("price_alert_save", R"({"alert":{"symbol":"EURUSD","kind":"macd_cross_up","timeframe":"H1"}})");
    EXPECT_TRUE(bar["last_price"].is_null());
    EXPECT_EQ(refused("price_alert_save", R"({"alert":{"symbol":"EUR/USD","kind":"touch","level":1}})"),
              "'EUR/USD' is not a symbol name");
    const Json list = ok("price_alerts_list", "{}");
    EXPECT_EQ(list["alerts"].size(), 2u);
    EXPECT_TRUE(list["fires"].empty());
}

}  // namespace
}  // namespace corvane::commands
