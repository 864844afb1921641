// The backtester's preset list from a started corvane, over the gateway like a window asks for it.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

TEST(BacktestCommandsOverGateway, PresetsInOrder) {
    const fs::path root = make_process_root("corvane-backtest-presets");
    pid_t app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
    ASSERT_GT(app, 0);
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
    const std::string token = gw.token("main");
    auto r = net::http_request(gw.port, "POST", "/ipc/backtest_presets", {{"Authorization", "Bearer " + token}}, "{}");
    kill_and_reap(app);
    std::error_code ec;
    fs::remove_all(root, ec);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->body.rfind(R"x([{"id":"desk","name":"Desk confluence (what the agents use)","desc":"The technical)x", 0),
              0u);
    const Json list = parse_json(r->body).value_or(Json());
    ASSERT_EQ(list.size(), 11u);
    const char* ids[] = {"desk",      "trend_pullback", "supertrend", "donchian",    "rsi_pullback", "bb_range",
                         "ichimoku", "smc",            "panel",      "trend_ewmac", "trend_12m"};
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(list[i]["id"], ids[i]);
    EXPECT_EQ(list[8]["config"]["signals"].size(), 19u);
    EXPECT_EQ(list[0]["config"]["signals"][0]["id"], "desk_score");
    EXPECT_EQ(list[10]["config"]["timeframe"], "D1");
    EXPECT_NE(r->body.find(R"("config":{"name":"Trend + momentum","symbol":"","timeframe":"H1","from":"","to":"",)"
                           R"("signals":[{"id":"ema","params":{},"weight":1.0,"timeframe":"","invert":false},)"),
              std::string::npos);
}

}  // namespace
}  // namespace corvane::commands
