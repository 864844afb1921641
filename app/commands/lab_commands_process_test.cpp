// The strategy lab's list commands of a started corvane on a folder seeded by `corvane-dev lab
// seed`, called over the gateway like a window does.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class LabListsOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-lab");
        pid_t seeder = spawn_process({CORVANE_DEV_BIN, "lab", "seed", "--data-dir", (root / "data").string()},
                                     process_env(root), {root / "seed.out"}, {root / "seed.err"});
        ASSERT_GT(seeder, 0);
        ASSERT_EQ(wait_exit(seeder, std::chrono::seconds(60)), 0) << read_file(root / "seed.err");
        seed = parse_json(read_file(root / "seed.out")).value_or(Json());
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return raw("backtest_runs", "{}").first == 200; })) << read_file(root / "app.err");
    }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::pair<int, std::string> raw(const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }

    fs::path root;
    Json seed;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(LabListsOverGateway, SavedRunsNewestFirstWithPackageStates) {
    auto [code, body] = raw("backtest_runs", "{}");
    ASSERT_EQ(code, 200) << body;
    EXPECT_EQ(body.rfind(R"([{"id":4,"created_at":1760000003000,"name":"Old summary","symbol":"EURUSD","timeframe":"H4",)"
                         R"("stats":{"trades":0,"wins":0,"losses":0,"win_rate":0.0,)",
                         0),
              0u)
        << body.substr(0, 300);
    EXPECT_NE(body.find(R"("out_of_sample":{"trades":0,"win_rate":0.0,"expectancy_r":0.0,"net_r":0.0,"profit_factor":0.0},)"
                        R"("verdict":"","shared":false,"draft_id":null,"draft_revision":null,"data":{"state":"none",)"
                        R"("bytes":0,"bars":0,"data_hash":"","sim_version":0,"reason":"","created_ms":0,"deleted_ms":null,)"
                        R"("revision":null}})"),
              std::string::npos);
    const Json rows = parse_json(body).value_or(Json());
    ASSERT_EQ(rows.size(), 4u);  // the row whose name is a number is left out
    EXPECT_EQ(rows[1]["data"]["state"], "deleted");
    EXPECT_EQ(rows[1]["data"]["deleted_ms"], 1760000005000);
    EXPECT_TRUE(rows[1]["data"]["revision"].is_null());
    EXPECT_EQ(rows[2]["data"]["state"], "skipped");
    EXPECT_EQ(rows[2]["data"]["reason"], "too large to store: 9.3 MB compressed, the limit is 8.0 MB per test");
    const Json& stored = rows[3];
    EXPECT_EQ(stored["name"], "Trend follower");
    EXPECT_EQ(stored["stats"]["trades"], 24);
    EXPECT_EQ(stored["out_of_sample"]["trades"], 8);
    EXPECT_EQ(stored["verdict"], "Promising: the edge held out of sample.");
    EXPECT_EQ(stored["draft_id"], 999);
    EXPECT_TRUE(stored["draft_revision"].is_null());
    EXPECT_EQ(stored["data"]["state"], "stored");
    EXPECT_EQ(stored["data"]["bars"], 200);
    EXPECT_GT(stored["data"]["bytes"].get<std::int64_t>(), 0);
    EXPECT_TRUE(stored["data"]["revision"].is_null());
}

TEST_F(LabListsOverGateway, WalkForwardsWithTheirHoldoutAccounts) {
    auto [code, body] = raw("backtest_wf_list", "{}");
    ASSERT_EQ(code, 200) << body;
    const Json items = parse_json(body).value_or(Json());
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(body.rfind(R"([{"id":5,"created_ms":1760000050000,"name":"Unreadable result","symbol":"EURUSD",)"
                         R"("timeframe":"H1","objective":"","windows":0,"oos":{"trades":0,"win_rate":0.0,)"
                         R"("expectancy_r":0.0,"net_r":0.0,"profit_factor":0.0},"holdout":{"reserved":false,"from":"",)"
                         R"("to":"","views":0,"first_viewed_ms":null,"seen_elsewhere":[],"elsewhere":[]},"data":{"state":"none",)",
                         0),
              0u)
        << body.substr(0, 400);
    const Json& first = items[4];
    EXPECT_EQ(first["objective"], "net_r");
    EXPECT_EQ(first["windows"], 4);
    EXPECT_EQ(first["oos"]["trades"], 12);
    EXPECT_EQ(first["data"]["state"], "stored");
    const Json& h = first["holdout"];
    EXPECT_TRUE(h["reserved"].get<bool>());
    EXPECT_EQ(h["from"], "2020.01.07 06:00");
    EXPECT_EQ(h["views"], 2);
    EXPECT_EQ(h["first_viewed_ms"], 1760000060000);
    // The portfolio's looks on two markets appear once; the touching holdout and the other timeframe
    // don't; order by first look.
    EXPECT_EQ(h["seen_elsewhere"], Json::parse("[[7,1760000064000],[2,1760000065000]]"));
    EXPECT_EQ(h["elsewhere"], Json::parse(R"(["portfolio walk-forward #7","walk-forward #2"])"));

    auto [scode, state] = raw("backtest_wf_holdout_state", R"({"id":1})");
    ASSERT_EQ(scode, 200) << state;
    EXPECT_EQ(parse_json(state).value_or(Json()), h);
    auto [ucode, unknown] = raw("backtest_wf_holdout_state", R"({"id":12345})");
    ASSERT_EQ(ucode, 200);
    EXPECT_EQ(unknown, R"({"reserved":false,"from":"","to":"","views":0,"first_viewed_ms":null,"seen_elsewhere":[],"elsewhere":[]})");
    EXPECT_EQ(raw("backtest_wf_holdout_state", "{}").first, 400);
}

}  // namespace
}  // namespace corvane::commands
