// The journal refresh over the gateway on a started corvane with the simulated Expert Advisor: the
// new trades are counted once, a losing run pauses new orders in trading.db, the review findings
// are filed on the new trades, and a failed sync answers its sentence.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "core/time/time.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::journal {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class JournalRefreshOverBridge : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-journal-refresh");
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
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, to_json(args));
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }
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
    std::string text(const fs::path& file, const std::string& sql) {
        auto db = sql::Db::open(file.string(), false, true);
        if (!db) return "<open failed>";
        auto r = db->query_text(sql);
        if (!r) return "<error " + r.error().message + ">";
        return r->value_or("<null>");
    }

    fs::path root, data;
    pid_t app = -1, ea = -1;
    std::uint16_t port = 0;
    std::string token;
};

Json losing_deal(std::int64_t ticket, const char* close_time) {
    return {{"ticket", ticket}, {"position", ticket + 1000}, {"state", "closed"}, {"close_time", close_time},
            {"lots", 0.1},      {"profit", -20.0},          {"close_price", 1.2}};
}

TEST_F(JournalRefreshOverBridge, CountsNewTradesPausesAfterALosingRunAndFilesFindings) {
    auto [offline_code, offline] = call("journal_refresh");
    EXPECT_EQ(offline_code, 400);
    EXPECT_EQ(offline, "MetaTrader is not connected");

    // Four losses closed today (broker clock): first seen now, so the pause runs 24 h from now.
    const std::string day = format_utc(corvane::now_ms(), "%Y.%m.%d");
    Json deals = Json::array();
    for (int i = 0; i < 4; ++i)
        deals.push_back(losing_deal(3001 + i, (day + " 00:0" + std::to_string(i) + ":00").c_str()));
    scenario({{"account", {{"server", "ExampleMarkets-Live"}, {"platform", "MT5"}, {"currency", "USD"}}},
              {"history", {{"hist2", true}, {"deals", deals}}}});
    ASSERT_NO_FATAL_FAILURE(start_ea());

    const std::int64_t before = corvane::now_ms();
    auto [code, added] = call("journal_refresh");
    ASSERT_EQ(code, 200) << added << read_file(root / "app.err");
    EXPECT_EQ(added, 4);
    auto [again_code, again] = call("journal_refresh");
    ASSERT_EQ(again_code, 200) << again;
    EXPECT_EQ(again, 0);

    EXPECT_EQ(text(data / "trading.db", "SELECT pause_reason FROM account_state"), "4 losing trades in a row (24 h pause)");
    const auto until = std::stoll(text(data / "trading.db", "SELECT paused_until_ms FROM account_state"));
    EXPECT_GE(until, before + 24 * 3'600'000LL - 60'000);
    EXPECT_LE(until, corvane::now_ms() + 24 * 3'600'000LL);

    // Every new trade was checked once: no stop was ever recorded.
    EXPECT_EQ(text(data / "history.db",
                   "SELECT COUNT(*) FROM journal_entry_tags WHERE origin = 'detector:no_stop' AND state = 'suggested'"),
              "4");
    EXPECT_EQ(text(data / "history.db", "SELECT COUNT(*) FROM journal_entries WHERE detected_ms IS NOT NULL"), "4");
}

}  // namespace
}  // namespace corvane::journal
