// The engine's trade commands of a started corvane with the simulated Expert Advisor on its bridge,
// read back as order rows by `corvane-dev records order-rows` on the same folder: an order with a
// recorded intent, a plain order, a partial and a whole close, a stop move and a close-all.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "agents/performance/stats.hpp"
#include "app/terms/terms.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class ExecOrderRows : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-exec-orders");
        data = root / "data";
    }
    void TearDown() override {
        kill_and_reap(ea);
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}},
                                   to_json(args));
        EXPECT_TRUE(r) << command;
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }
    Json status_until(const std::function<bool(const Json&)>& cond) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            Json s = call("get_status").second;
            if (cond(s) || std::chrono::steady_clock::now() > deadline) return s;
            std::this_thread::sleep_for(10ms);
        }
    }

    fs::path root, data;
    pid_t app = -1, ea = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(ExecOrderRows, OrdersOfTheEngineAsTheReportSeesThem) {
    app = spawn_process(corvane_args(data), process_env(root), {"/dev/null"}, {root / "app.err"});
    ASSERT_GT(app, 0);
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
    port = gw.port;
    token = gw.token("main");
    ASSERT_TRUE(eventually([&] {
        auto r = net::http_request(port, "POST", "/ipc/get_status", {{"Authorization", "Bearer " + token}}, "{}");
        return r && r->status != 404;
    }));
    ASSERT_EQ(call("accept_terms", Json{{"version", std::string(terms::kTermsVersion)}}).first, 200);
    Json s = status_until([](const Json& j) { return j["listen_port"].get<int>() != 0; });
    auto settings = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(settings);
    ea = spawn_process({CORVANE_SIM_EA_BIN, "--url", "http://127.0.0.1:" + std::to_string(s["listen_port"].get<int>()),
                        "--key", (*settings)["api_key"].get<std::string>(), "--login", "5551234", "--poll-ms", "20"},
                       {"PATH=/usr/bin:/bin"}, {root / "ea.out"}, {root / "ea.err"});
    ASSERT_GT(ea, 0);
    ASSERT_EQ(status_until([](const Json& j) { return j["ea_online"] == true; })["ea_online"], true)
        << read_file(root / "ea.err");

    // An order with its approach recorded (no planned strategy), and a plain one.
    const Json none_planned = {{"none_planned", true}};
    auto [preview_code, preview] = call("preview_order", Json{{"side", "BUY"}, {"symbol", "EURUSD"}, {"lots", 0.03},
                                                              {"slPoints", 200}, {"approach", none_planned}});
    ASSERT_EQ(preview_code, 200) << to_json(preview);
    auto [first_code, first] = call("place_order", Json{{"side", "BUY"}, {"symbol", "EURUSD"}, {"lots", 0.03},
                                                        {"slPoints", 200}, {"tpPoints", 400}, {"approach", none_planned},
                                                        {"approachToken", preview["approach_token"]}});
    ASSERT_EQ(first_code, 200) << to_json(first);
    auto [second_code, second] = call("place_order", Json{{"side", "BUY"}, {"symbol", "XAUUSD"}, {"lots", 0.03},
                                                          {"slPoints", 200}, {"tpPoints", 400}});
    ASSERT_EQ(second_code, 200) << to_json(second);
    const auto t1 = std::stoll(first["fields"]["TICKET"].get<std::string>());
    const auto t2 = std::stoll(second["fields"]["TICKET"].get<std::string>());
    ASSERT_EQ(call("close_position", Json{{"ticket", t1}, {"lots", 0.01}}).first, 200);
    ASSERT_EQ(call("close_position", Json{{"ticket", t1}}).first, 200);
    ASSERT_EQ(call("modify_position", Json{{"ticket", t2}, {"sl", 1900.5}}).first, 200);
    ASSERT_EQ(call("close_all").first, 200);

    pid_t dev = spawn_process({CORVANE_DEV_BIN, "records", "order-rows", "--data", data.string(), "--engine-db",
                               (data / "trading.db").string()},
                              process_env(root), {root / "rows.out"}, {root / "rows.err"});
    ASSERT_GT(dev, 0);
    ASSERT_EQ(wait_exit(dev, std::chrono::seconds(60)), 0) << read_file(root / "rows.err");
    const Json rows = parse_json(read_file(root / "rows.out")).value_or(Json::array());
    std::vector<std::string> kinds;
    for (const auto& r : rows) kinds.push_back(r["order_type"].get<std::string>() + "/" + r["outcome"].get<std::string>());
    // Newest first.
    EXPECT_EQ(kinds, (std::vector<std::string>{"close_all/filled", "modify/filled", "close/filled",
                                               "partial_close/filled", "market/filled", "market/filled"}))
        << read_file(root / "rows.out");
    ASSERT_EQ(rows.size(), kinds.size());
    for (const auto& r : rows) {
        EXPECT_EQ(r["source_key"], "app");
        EXPECT_EQ(r["session"], performance::session_name(r["sent_ms"].get<std::int64_t>(), 0));
        EXPECT_TRUE(r["latency_ms"].is_number_integer()) << to_json(r);
        EXPECT_EQ(r["reason"], "");
        // The replies name the terminal's login; every order is placed under the same account.
        EXPECT_EQ(r["account_label"], rows[0]["account_label"]);
    }
    const Json& plain = rows[rows.size() - 2];
    EXPECT_EQ(plain["symbol"], "XAUUSD");
    EXPECT_EQ(plain["side"], "BUY");
    EXPECT_EQ(plain["fill_state"], "filled");
    EXPECT_EQ(plain["filled_lots"], 0.03);
    EXPECT_TRUE(rows[0]["symbol"].is_null());
    const Json& intent = rows[rows.size() - 1];
    EXPECT_EQ(intent["strategy_key"], "none_planned");
    EXPECT_EQ(intent["strategy_label"], "No planned strategy");
    EXPECT_EQ(plain["strategy_key"], "not_recorded");
}

}  // namespace
}  // namespace corvane::commands
