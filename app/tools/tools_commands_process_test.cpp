// The backtester's job commands from a started corvane, over the gateway as a window calls them,
// with the progress events read from the event stream.
#include <filesystem>

#include <gtest/gtest.h>

#include "agents/indicators/test_bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::app {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

TEST(ToolsCommandsOverGateway, RunSaveRerunPictureAndSpread) {
    const fs::path root = make_process_root("corvane-tools-commands");
    fs::create_directories(root / "data");
    {
        auto db = records::open_history_db(root / "data" / "history.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        records::SharedDb shared(std::move(*db));
        ASSERT_TRUE(market::store_bars(shared, "EURUSD", "H1", 5, "MetaTrader", indicators::testing::make_bars(24 * 60), 1)
                        .has_value());
    }
    pid_t app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
    ASSERT_GT(app, 0);
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
    const std::string token = gw.token("main");
    const net::Headers auth{{"Authorization", "Bearer " + token}};
    auto events = net::HttpStream::open(gw.port, "/events", auth);
    ASSERT_TRUE(events.has_value());
    auto post = [&](const std::string& command, const std::string& body) {
        auto r = net::http_request(gw.port, "POST", "/ipc/" + command, auth, body);
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
    };

    const std::string config =
        R"({"name":"Trend","symbol":" eurusd ","timeframe":"H1","signals":[{"id":"supertrend"}]})";
    auto [code, body] = post("backtest_run", R"({"config":)" + config + R"(,"save":true,"autoFetch":true})");
    ASSERT_EQ(code, 200) << body;
    EXPECT_TRUE(body.starts_with(R"({"result":{"config":{"name":"Trend","symbol":"EURUSD")")) << body.substr(0, 200);
    EXPECT_TRUE(body.ends_with(R"(,"saved_id":1,"draft_id":null})")) << body.substr(body.size() - 80);
    auto seen = events->read_until(R"("text":"Done")", std::chrono::seconds(10));
    ASSERT_TRUE(seen.has_value());
    EXPECT_NE(seen->find(R"({"task":"backtest","text":"Testing Trend on EURUSD H1…","done":0,"total":1})"),
              std::string::npos)
        << *seen;
    const Json answer = parse_json(body).value_or(Json());
    ASSERT_TRUE(answer["result"]["robustness"].is_object());

    auto [rerun_code, rerun] = post("backtest_rerun", R"({"id":1})");
    ASSERT_EQ(rerun_code, 200) << rerun;
    EXPECT_TRUE(rerun.starts_with(R"({"same":true,"summary":"Same result from the stored prices: )")) << rerun.substr(0, 200);
    auto [missing_code, missing] = post("backtest_rerun", R"({"id":9})");
    EXPECT_EQ(missing_code, 400);
    EXPECT_EQ(missing, R"("This run's prices aren't stored with it, so it can't be rerun exactly.")");

    const std::string trade = to_json(answer["result"]["trades"][0]);
    auto [pic_code, picture] =
        post("backtest_trade_picture", R"({"symbol":"eurusd","timeframe":"H1","trade":)" + trade + "}");
    ASSERT_EQ(pic_code, 200) << picture;
    EXPECT_TRUE(picture.starts_with(R"({"ticket":0,"symbol":"EURUSD","side":")")) << picture.substr(0, 100);

    auto [spread_code, spread] = post("backtest_default_spread", R"({"symbol":" eurusd "})");
    EXPECT_EQ(spread_code, 200);
    EXPECT_EQ(spread, R"x({"points":15.0,"source":"class","basis":"a typical retail spread for a major (1.5 pips)"})x");
    auto [costs_code, costs] = post("costs_fill_from_mt", R"({"symbols":["EURUSD"]})");
    ASSERT_EQ(costs_code, 200) << costs;
    EXPECT_NE(costs.find(R"x("swap_note":"MetaTrader isn't connected and this market's swap was never read: unknown.")x"),
              std::string::npos)
        << costs;

    const std::string held = to_json(answer["result"]);
    auto [draft_code, draft] = post("backtest_save", R"({"result":)" + held + R"(,"draftId":4})");
    EXPECT_EQ(draft_code, 400);
    EXPECT_EQ(draft, R"("Strategy drafts aren't available yet, so this run can't be saved under one.")");
    auto [save_code, saved] = post("backtest_save", R"({"result":)" + held + R"(,"stratRefId":12})");
    EXPECT_EQ(save_code, 200);
    EXPECT_EQ(saved, "2");

    auto [blank_code, blank] = post("backtest_run", R"({"config":{"symbol":" "},"save":false,"autoFetch":false})");
    EXPECT_EQ(blank_code, 400);
    EXPECT_EQ(blank, R"("choose a symbol")");

    kill_and_reap(app);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace corvane::app
