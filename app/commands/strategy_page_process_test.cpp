// The rule strategy page of a started corvane on a folder seeded by `corvane-dev lab seed
// --strategy`, called over the gateway like a window does.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class StrategyPageOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-strategy-page");
        pid_t seeder = spawn_process({CORVANE_DEV_BIN, "lab", "seed", "--strategy", "--data-dir", (root / "data").string()},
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
    Json page(std::int64_t id) {
        auto [code, body] = raw("strategy_page_rule", fmt::format(R"({{"id":{}}})", id));
        EXPECT_EQ(code, 200) << body;
        return parse_json(body).value_or(Json());
    }

    fs::path root;
    Json seed;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(StrategyPageOverGateway, RulePagesOfEveryKind) {
    const auto& rule = seed["rule"];
    const std::int64_t rule_id = rule["id"].get<std::int64_t>();
    const auto& v = rule["versions"];
    const auto& runs = rule["runs"];
    auto [code, body] = raw("strategy_page_rule", fmt::format(R"({{"id":{}}})", rule_id));
    ASSERT_EQ(code, 200) << body;
    // The fourteen keys, in the page's order.
    std::size_t at = 0;
    for (const char* k : {"{\"key\":", ",\"rule_id\":", ",\"name\":", ",\"deleted_ms\":", ",\"rule\":", ",\"versions\":",
                          ",\"deployment\":", ",\"gate\":", ",\"described\":", ",\"experiments\":", ",\"walk_forwards\":",
                          ",\"shadows\":", ",\"attribution\":", ",\"notes\":"}) {
        auto next = body.find(k, at);
        ASSERT_NE(next, std::string::npos) << k;
        at = next;
    }
    Json p = parse_json(body).value_or(Json());
    EXPECT_EQ(p["key"], fmt::format("rule:{}", rule_id));
    EXPECT_EQ(p["rule"]["name"], "Trend breakout");
    EXPECT_TRUE(p["rule"].contains("paper"));

    // Newest first, only the first current; changes against the version before; counts per version.
    const auto& versions = p["versions"];
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0]["id"], v[2]);
    EXPECT_EQ(versions[0]["current"], true);
    EXPECT_EQ(versions[1]["current"], false);
    EXPECT_EQ(versions[2]["current"], false);
    EXPECT_EQ(versions[0]["changes"], Json::array());
    EXPECT_EQ(versions[1]["changes"][0]["path"], "exits.tp_r");
    EXPECT_EQ(versions[2]["changes"], Json::array());
    EXPECT_EQ(versions[0]["shadows"], 2);
    EXPECT_EQ(versions[0]["records"], 2);
    EXPECT_EQ(versions[1]["records"], 1);
    EXPECT_EQ(versions[0]["lifecycle"]["label"], "Limited live");
    EXPECT_EQ(versions[1]["lifecycle"], nullptr);
    EXPECT_EQ(versions[0]["evidence"]["done"], 5);
    // v2 and v3 behave alike: runs and walk-forwards of that behaviour go to the higher one.
    EXPECT_EQ(versions[0]["experiments"], 1);
    EXPECT_EQ(versions[1]["experiments"], 1);
    EXPECT_EQ(versions[2]["experiments"], 2);

    // Runs tied by each of the four reasons, in the Part's order, newest run first.
    std::map<std::int64_t, Json> reasons;
    for (const auto& e : p["experiments"]) reasons[e["run"]["id"].get<std::int64_t>()] = e["reasons"];
    EXPECT_EQ(reasons[runs[0].get<std::int64_t>()],
              Json::parse(R"j(["The rule was made from this run","Same behaviour as v1 (its settings match; the symbol, dates, costs and risk may differ)"])j"));
    EXPECT_EQ(reasons[runs[1].get<std::int64_t>()], Json::parse(R"(["The baseline of v1"])"));
    EXPECT_EQ(reasons[runs[2].get<std::int64_t>()], Json::parse(R"(["Saved as a test of v2 exactly"])"));
    EXPECT_EQ(reasons.count(runs[3].get<std::int64_t>()), 0u);  // its reference's version isn't a number
    EXPECT_EQ(reasons[runs[4].get<std::int64_t>()],
              Json::parse(R"j(["Same behaviour as v3 (its settings match; the symbol, dates, costs and risk may differ)"])j"));
    EXPECT_EQ(p["experiments"][0]["run"]["id"], runs[4]);

    ASSERT_EQ(p["walk_forwards"].size(), 3u);
    EXPECT_EQ(p["walk_forwards"][2]["reason"],
              "It started from version v3's settings; each window chose its own values of exits.tp_r.");
    EXPECT_EQ(p["walk_forwards"][0]["version_label"], "v1");
    EXPECT_EQ(p["gate"]["state"], "capped");
    EXPECT_EQ(p["deployment"]["mode"], "live");
    EXPECT_EQ(p["described"]["name"], "Breakout, described");
    EXPECT_EQ(p["shadows"].size(), 2u);
    EXPECT_EQ(p["attribution"]["records"], 3);
    EXPECT_EQ(p["notes"].size(), 1u);

    // A deleted rule with versions; a rule without versions; the refusal.
    Json deleted = page(seed["deleted_rule"].get<std::int64_t>());
    EXPECT_EQ(deleted["rule"], nullptr);
    EXPECT_EQ(deleted["deleted_ms"], 1760000000500);
    EXPECT_EQ(deleted["versions"].size(), 1u);
    EXPECT_EQ(deleted["notes"].size(), 2u);
    Json bare = page(seed["bare_rule"].get<std::int64_t>());
    EXPECT_EQ(bare["versions"], Json::array());
    EXPECT_EQ(bare["gate"]["state"], "untracked");
    EXPECT_EQ(bare["experiments"][0]["reasons"], Json::parse(R"(["The rule was made from this run"])"));
    auto [refused, text] = raw("strategy_page_rule", fmt::format(R"({{"id":{}}})", seed["only_deleted_rule"].get<std::int64_t>()));
    EXPECT_EQ(refused, 400);
    EXPECT_EQ(text, R"("That rule isn't in your records.")");
    EXPECT_EQ(raw("strategy_page_rule", "{}").first, 400);
}

}  // namespace
}  // namespace corvane::commands
