// The journal's sync on a started corvane with the simulated Expert Advisor on its bridge: an MT5
// hedging book with HIST2, a second sync that adds nothing, and the same login on a second server
// waiting for the trader's decision over the gateway.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::journal {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class JournalSyncOverBridge : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-journal-sync");
        data = root / "data";
        app = spawn_process(corvane_args(data), process_env(root, {"CORVANE_TEST_CONTROL=1"}), {"/dev/null"},
                            {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return call("get_status").first == 200; })) << read_file(root / "app.err");
    }
    void TearDown() override {
        kill_and_reap(ea);
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::pair<int, Json> post(const std::string& path, const Json& args) {
        auto r = net::http_request(port, "POST", path, {{"Authorization", "Bearer " + token}}, to_json(args));
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        return post("/ipc/" + command, args);
    }
    std::pair<int, Json> sync() { return post("/test/journal-sync", Json::object()); }

    // Written whole and then renamed, so the Expert Advisor never reads half a file.
    void scenario(const Json& s) {
        std::ofstream(root / "scenario.tmp") << to_json(s);
        fs::rename(root / "scenario.tmp", root / "scenario.json");
    }
    void start_ea() {
        Json st;
        ASSERT_TRUE(eventually([&] {
            st = call("get_status").second;
            return st.is_object() && st.value("listen_port", 0) != 0;
        }));
        const Json settings = parse_json(read_file(data / "settings.json")).value_or(Json());
        ea = spawn_process({CORVANE_SIM_EA_BIN, "--url", "http://127.0.0.1:" + std::to_string(st["listen_port"].get<int>()),
                            "--key", settings["api_key"].get<std::string>(), "--login", "5012345", "--poll-ms", "20",
                            "--scenario", (root / "scenario.json").string()},
                           {"PATH=/usr/bin:/bin"}, {root / "ea.out"}, {root / "ea.err"});
        ASSERT_GT(ea, 0);
        ASSERT_TRUE(eventually([&] { return call("get_status").second.value("ea_online", false); }))
            << read_file(root / "ea.err");
    }

    fs::path root, data;
    pid_t app = -1, ea = -1;
    std::uint16_t port = 0;
    std::string token;
};

Json deal(std::int64_t ticket, std::int64_t position, const char* state, const char* close_time, double lots) {
    return {{"ticket", ticket}, {"position", position}, {"state", state},    {"close_time", close_time},
            {"lots", lots},     {"profit", 12.5},       {"close_price", 1.2}};
}

TEST_F(JournalSyncOverBridge, HedgingBookThenASecondServerOfTheLogin) {
    const Json book = {{"hist2", true},
                       {"deals",
                        {deal(1001, 500, "open", "2026.03.02 10:00:00", 0.1), deal(1002, 500, "closed", "2026.03.02 11:00:00", 0.2),
                         deal(1003, 501, "closed", "2026.03.03 09:30:00", 0.3)}}};
    // Without a terminal the sync stops before asking anything.
    auto [offline_code, offline] = sync();
    EXPECT_EQ(offline_code, 400);
    EXPECT_EQ(offline, "MetaTrader is not connected");

    scenario({{"account", {{"server", "ExampleMarkets-Live"}, {"platform", "MT5"}, {"currency", "USD"}}},
              {"history", book}});
    ASSERT_NO_FATAL_FAILURE(start_ea());

    auto [code, first] = sync();
    ASSERT_EQ(code, 200) << first;
    EXPECT_EQ(first["added"].size(), 3u);
    EXPECT_EQ(first["quiet"].size(), 3u);
    EXPECT_EQ(first["hist2"], true);
    EXPECT_EQ(first["first_sync"], true);

    auto [ocode, overview] = call("trading_accounts");
    ASSERT_EQ(ocode, 200) << overview;
    ASSERT_EQ(overview["accounts"].size(), 2u);
    const Json& acct = overview["accounts"][1];
    EXPECT_EQ(acct["origin"], "bridge");
    EXPECT_EQ(acct["server"], "ExampleMarkets-Live");
    EXPECT_EQ(acct["trades"], 3);
    EXPECT_EQ(acct["active"], true);
    EXPECT_EQ(overview["active"]["login"], "5012345");

    auto [scode, second] = sync();
    ASSERT_EQ(scode, 200) << second;
    EXPECT_TRUE(second["added"].empty());
    EXPECT_EQ(second["first_sync"], false);

    // The same login on a second server waits for the trader; its trades wait too.
    scenario({{"account", {{"server", "ExampleMarkets-Live02"}}}, {"history", book}});
    std::pair<int, Json> held;
    ASSERT_TRUE(eventually([&] {
        held = sync();
        return held.first == 400;
    })) << held.second;
    EXPECT_EQ(held.second,
              "MetaTrader account 5012345 on ExampleMarkets-Live02 has the login of an account you already have on "
              "another server name; choose in Settings \u2192 Trading accounts whether it's the same account. Its "
              "trades wait until then");
    auto [pcode, pending] = call("trading_accounts");
    ASSERT_EQ(pending["pending"].size(), 1u);
    const auto pending_id = pending["pending"][0]["id"].get<std::int64_t>();
    EXPECT_EQ(pending["pending"][0]["candidates"][0]["id"], acct["id"]);

    auto [rcode, resolved] = call("trading_account_resolve", {{"pendingId", pending_id}, {"sameAs", acct["id"]}});
    ASSERT_EQ(rcode, 200) << resolved;
    EXPECT_EQ(resolved["id"], acct["id"]);
    auto [again_code, again] = call("trading_account_resolve", {{"pendingId", pending_id}});
    EXPECT_EQ(again_code, 400);
    EXPECT_EQ(again, "that decision was already made");

    auto [tcode, through_alias] = sync();
    ASSERT_EQ(tcode, 200) << through_alias;
    EXPECT_TRUE(through_alias["added"].empty());
    auto [acode, after] = call("trading_accounts");
    EXPECT_EQ(after["accounts"].size(), 2u);
    EXPECT_EQ(after["accounts"][1]["aliases"][0]["server"], "ExampleMarkets-Live02");
    EXPECT_TRUE(after["pending"].empty());

    // The reporting commands' refusals over the gateway.
    auto [r1, empty] = call("reporting_account_set", {{"scope", {{"kind", "only"}, {"ids", Json::array()}}}});
    EXPECT_EQ(r1, 400);
    EXPECT_EQ(empty, "choose an account, or All accounts");
    auto [r2, no_ids] = call("reporting_account_set", {{"scope", {{"kind", "only"}}}});
    EXPECT_EQ(r2, 400);
    EXPECT_NE(no_ids.get<std::string>().find("missing field `ids`"), std::string::npos) << no_ids;
    auto [r3, one] = call("reporting_account_set", {{"scope", {{"kind", "only"}, {"ids", {acct["id"]}}}}});
    ASSERT_EQ(r3, 200) << one;
    EXPECT_EQ(one["selected"], acct["id"]);
    auto [r4, kind] = call("trading_account_kind", {{"id", acct["id"]}, {"kind", "Demo"}});
    EXPECT_EQ(r4, 400);
    EXPECT_EQ(kind, "an account is demo, live or prop");
}

TEST_F(JournalSyncOverBridge, OlderExpertAdvisorThenHist2RepairsThePosition) {
    // The older EA reports the partial close of position 700 under the position number.
    Json partial = deal(701, 700, "open", "2026.03.02 10:00:00", 0.1);
    Json final_close = deal(702, 700, "closed", "2026.03.02 12:00:00", 0.2);
    scenario({{"account", {{"server", "ExampleMarkets-Live"}, {"platform", "MT5"}}},
              {"history", {{"hist2", false}, {"older_ea", true}, {"deals", {partial}}}}});
    ASSERT_NO_FATAL_FAILURE(start_ea());
    auto [code, first] = sync();
    ASSERT_EQ(code, 200) << first;
    ASSERT_EQ(first["added"].size(), 1u);
    EXPECT_EQ(first["hist2"], false);
    const auto trade_id = first["added"][0];

    // With HIST2 on: the trade moves to its closing deal and the final close is new in the same sync.
    scenario({{"account", {{"server", "ExampleMarkets-Live"}, {"platform", "MT5"}}},
              {"history", {{"hist2", true}, {"deals", {partial, final_close}}}}});
    std::pair<int, Json> repaired;
    ASSERT_TRUE(eventually([&] {
        repaired = sync();
        return repaired.first == 200 && repaired.second["hist2"] == true;
    })) << repaired.second;
    EXPECT_EQ(repaired.second["repaired"], 1) << repaired.second;
    // The final close comes under its own deal here, so it is an ordinary new trade.
    EXPECT_TRUE(repaired.second["added_after_repair"].empty());
    ASSERT_EQ(repaired.second["added"].size(), 1u);
    auto [later_code, later] = sync();
    ASSERT_EQ(later_code, 200);
    EXPECT_EQ(later["repaired"], 0);
    EXPECT_EQ(later["to_check"], 0);
    EXPECT_TRUE(later["added"].empty());
    EXPECT_NE(trade_id, repaired.second["added"][0]);
}

}  // namespace
}  // namespace corvane::journal
