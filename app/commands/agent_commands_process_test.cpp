// The agent role and trading style commands of a started corvane, called over the gateway like a
// window does; settings.json is read back after each.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/settings/agent_roles.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class AgentsOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-agents");
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return raw("reset_agent", R"({"id":"lead"})").first == 200; }))
            << read_file(root / "app.err");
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
    std::pair<int, Json> call(const std::string& command, const Json& args) {
        auto [code, body] = raw(command, to_json(args));
        return {code, parse_json(body).value_or(Json(body))};
    }
    std::string file_text() { return read_file(root / "data/settings.json"); }
    Json file() { return parse_json(file_text()).value_or(Json()); }
    static const Json* skill(const Json& role, const std::string& id) {
        for (const auto& s : role["skills"])
            if (s["id"] == id) return &s;
        return nullptr;
    }

    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(AgentsOverGateway, TradingStylesWriteDeskValuesAndSkills) {
    struct Case {
        const char* style;
        const char* confidence;
        double rr, risk;
        int scan, quality, currency, ideas;
        bool on_change;
        const char* style_skill;  // null: none
        bool selective_on;
    };
    const Case cases[] = {{"aggressive", "medium", 1.0, 4.0, 15, 50, 3, 8, false, "Active trader", false},
                          {"conservative", "high", 2.0, 2.0, 60, 70, 1, 3, true, "Capital first", true},
                          {"balanced", "high", 1.0, 3.0, 30, 60, 2, 3, true, nullptr, true}};
    for (const Case& c : cases) {
        auto [code, answer] = call("set_trading_style", Json{{"style", c.style}});
        ASSERT_EQ(code, 200) << answer;
        EXPECT_EQ(answer, Json());
        Json f = file();
        EXPECT_EQ(f["agents"]["style"], c.style);
        const Json& desk = f["desk"];
        EXPECT_EQ(desk["auto_min_confidence"], c.confidence) << c.style;
        EXPECT_EQ(desk["auto_min_reward_risk"], c.rr) << c.style;
        EXPECT_EQ(desk["auto_max_portfolio_risk_pct"], c.risk) << c.style;
        EXPECT_EQ(desk["scan_minutes"], c.scan) << c.style;
        EXPECT_EQ(desk["auto_min_quality"], c.quality) << c.style;
        EXPECT_EQ(desk["auto_max_currency_positions"], c.currency) << c.style;
        EXPECT_EQ(desk["max_ideas_per_day"], c.ideas) << c.style;
        EXPECT_EQ(desk["scan_on_change"], c.on_change) << c.style;
        const Json& lead = f["agents"]["lead"];
        if (c.style_skill) {
            EXPECT_EQ(lead["skills"][0]["id"], "style");
            EXPECT_EQ(lead["skills"][0]["name"], c.style_skill);
        } else {
            EXPECT_EQ(skill(lead, "style"), nullptr);
        }
        EXPECT_EQ((*skill(lead, "selective"))["enabled"], c.selective_on) << c.style;
    }
    // An unknown style (ids are case-sensitive): the sentence, and the file byte for byte as it was.
    const std::string before = file_text();
    auto [code, answer] = call("set_trading_style", Json{{"style", "Aggressive"}});
    EXPECT_EQ(code, 400);
    EXPECT_EQ(answer, "unknown style Aggressive");
    EXPECT_EQ(file_text(), before);
}

TEST_F(AgentsOverGateway, SaveAndResetAgent) {
    Json config = file()["agents"]["researcher"];
    config["name"] = "  " + std::string(50, 'R') + "  ";
    config["instructions"] = "  keep it short  ";
    config["limits"]["max_searches"] = 4000000;
    // A blank skill goes, a built-in one deleted comes back, a named one without text stays.
    Json skills = Json::array();
    for (const auto& s : config["skills"])
        if (s["id"] != "calendar") skills.push_back(s);
    skills.push_back(Json{{"id", "mine"}, {"name", "  "}, {"text", " "}, {"enabled", true}});
    skills.push_back(Json{{"id", "named"}, {"name", " Named "}, {"text", ""}, {"enabled", true}});
    config["skills"] = skills;
    auto [code, answer] = call("save_agent", Json{{"id", "researcher"}, {"config", config}});
    ASSERT_EQ(code, 200) << answer;
    Json saved = file()["agents"]["researcher"];
    EXPECT_EQ(saved["name"], std::string(40, 'R'));
    EXPECT_EQ(saved["instructions"], "  keep it short  ");
    EXPECT_EQ(skill(saved, "mine"), nullptr);
    ASSERT_NE(skill(saved, "named"), nullptr);
    EXPECT_EQ((*skill(saved, "named"))["name"], "Named");
    EXPECT_NE(skill(saved, "calendar"), nullptr);
    for (const auto& l : settings::builtin_limits(settings::AgentRole::Researcher)) {
        if (l.id == "max_searches") {
            EXPECT_EQ(saved["limits"]["max_searches"], l.max);
        }
    }

    config["name"] = "   ";
    const std::string before = file_text();
    auto [blank_code, blank] = call("save_agent", Json{{"id", "researcher"}, {"config", config}});
    EXPECT_EQ(blank_code, 400);
    EXPECT_EQ(blank, "give the agent a name");
    EXPECT_EQ(file_text(), before);
    auto [role_code, role] = call("save_agent", Json{{"id", "Lead"}, {"config", config}});
    EXPECT_EQ(role_code, 400);
    EXPECT_NE(role.get<std::string>().find("unknown variant `Lead`"), std::string::npos) << role;

    auto [reset_code, reset] = call("reset_agent", Json{{"id", Json{{"researcher", nullptr}}}});
    ASSERT_EQ(reset_code, 200) << reset;
    EXPECT_EQ(file()["agents"]["researcher"],
              parse_json(settings::agent_config_to_text(settings::default_agent_config(settings::AgentRole::Researcher)))
                  .value());
}

}  // namespace
}  // namespace corvane::commands
