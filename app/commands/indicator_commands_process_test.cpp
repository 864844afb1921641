// The indicator catalogue commands of a started corvane, called over the gateway like a window
// does; the agents' set is read back from settings.json and after a restart.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class IndicatorsOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-indicators");
        start();
    }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start() {
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return raw("indicator_catalog", "{}").first == 200; })) << read_file(root / "app.err");
    }
    std::pair<int, std::string> raw(const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }

    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(IndicatorsOverGateway, CatalogueAndAgentSetSurviveARestart) {
    auto [code, body] = raw("indicator_catalog", "{}");
    ASSERT_EQ(code, 200) << body;
    EXPECT_EQ(body.rfind(R"({"indicators":[{"id":"ewmac","name":"EWMAC trend forecast","category":"trend",)"
                         R"("category_label":"Trend","style":"trend","description":)", 0), 0u) << body.substr(0, 300);
    const Json cat = parse_json(body).value_or(Json());
    ASSERT_EQ(cat.size(), 6u);
    ASSERT_EQ(cat["indicators"].size(), 82u);
    EXPECT_EQ(cat["indicators"][81]["id"], "est_delta");
    EXPECT_EQ(cat["categories"][4], Json::array({"levels", "Support & resistance"}));
    EXPECT_EQ(cat["unavailable"].size(), 8u);
    EXPECT_EQ(cat["agent_set"], cat["default_set"]);
    EXPECT_EQ(cat["default_set"].size(), 21u);
    const std::size_t order[] = {body.find("\"categories\""), body.find("\"unavailable\""), body.find("\"agent_set\""),
                                 body.find("\"default_set\""), body.find("\"watchlist\"")};
    for (std::size_t k = 1; k < std::size(order); ++k) EXPECT_LT(order[k - 1], order[k]);

    auto [scode, saved] = raw("set_agent_indicators", R"({"ids":["rsi","RSI","nope","ema","rsi"]})");
    ASSERT_EQ(scode, 200) << saved;
    EXPECT_EQ(parse_json(saved).value_or(Json()), Json::array({"rsi", "ema", "rsi"}));
    const Json file = parse_json(read_file(root / "data/settings.json")).value_or(Json());
    EXPECT_EQ(file["indicators"]["agent_set"], Json::array({"rsi", "ema", "rsi"}));
    EXPECT_NE(raw("set_agent_indicators", "{}").first, 200);

    kill_and_reap(app);
    ASSERT_NO_FATAL_FAILURE(start());
    auto [rcode, again] = raw("indicator_catalog", "{}");
    ASSERT_EQ(rcode, 200);
    EXPECT_EQ(parse_json(again).value_or(Json())["agent_set"], Json::array({"rsi", "ema", "rsi"}));
}

}  // namespace
}  // namespace corvane::commands
