// The real program's bridge while a local client without the key holds connections with half-sent
// requests: the simulated Expert Advisor keeps polling, stays online and an order goes through.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/terms/terms.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"
#include "platform/net/testing/raw_connection.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
using net::testing::RawConnection;
namespace fs = std::filesystem;

class BridgeFlood : public ::testing::Test {
protected:
    void SetUp() override { root = make_process_root("corvane-bridge-flood"); }
    void TearDown() override {
        kill_and_reap(ea);
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        auto r = net::http_request(gw.port, "POST", "/ipc/" + command, gw.bearer("main"), to_json(args));
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }

    fs::path root;
    pid_t app = -1, ea = -1;
    Gateway gw;
};

TEST_F(BridgeFlood, KeylessConnectionsHoldingSlotsDoNotStarveTheExpertAdvisor) {
    const fs::path data = root / "data";
    app = spawn_process(corvane_args(data), process_env(root), {"/dev/null"}, {root / "app.err"});
    ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
    std::uint16_t bridge = 0;
    ASSERT_TRUE(eventually([&] {
        auto [code, s] = call("get_status");
        if (code == 200 && s["listen_port"].is_number()) bridge = s["listen_port"].get<std::uint16_t>();
        return bridge != 0;
    }));
    ASSERT_EQ(call("accept_terms", Json{{"version", std::string(terms::kTermsVersion)}}).first, 200);
    auto settings = parse_json(read_file(data / "settings.json"));
    ASSERT_TRUE(settings);
    ea = spawn_process({CORVANE_SIM_EA_BIN, "--url", "http://127.0.0.1:" + std::to_string(bridge), "--key",
                        (*settings)["api_key"].get<std::string>(), "--login", "5551234", "--poll-ms", "100"},
                       {"PATH=/usr/bin:/bin"}, {"/dev/null"}, {root / "ea.err"});
    ASSERT_TRUE(eventually([&] { return call("get_status").second["ea_online"] == true; }))
        << read_file(root / "ea.err");

    // More connections than the bridge has slots, each with a started request and one more header
    // byte now and then; the ones the bridge closes are opened again at once.
    const std::string start = "GET /hello?login=1 HTTP/1.1\r\nHost: x\r\n";
    std::atomic<bool> flooding{true};
    std::atomic<int> reopened{0};
    std::thread flood([&] {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 300; ++i) held.push_back(std::make_unique<RawConnection>(bridge, start));
        while (flooding) {
            for (auto& c : held) {
                if (!flooding) break;
                if (c->closed_within(0ms) || c->send("a") == 0) {
                    c = std::make_unique<RawConnection>(bridge, start);
                    ++reopened;
                }
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    // Longer than the old header time-out: slots held until then would show as a silent Expert Advisor.
    int offline = 0;
    std::int64_t longest_silence_ms = 0;
    for (int i = 0; i < 24; ++i) {
        std::this_thread::sleep_for(500ms);
        auto [code, s] = call("get_status");
        EXPECT_EQ(code, 200);
        if (s["ea_online"] != true) ++offline;
        if (s["last_seen_ms_ago"].is_number())
            longest_silence_ms = std::max(longest_silence_ms, s["last_seen_ms_ago"].get<std::int64_t>());
    }
    auto [order_code, placed] = call("place_order", Json{{"side", "BUY"}, {"symbol", "EURUSD"}, {"lots", 0.01},
                                                         {"slPoints", 200}, {"tpPoints", 400}});
    flooding = false;
    flood.join();
    EXPECT_EQ(offline, 0);
    EXPECT_LT(longest_silence_ms, 3000);  // it polls every 100 ms; a poll kept out for seconds shows here
    ASSERT_EQ(order_code, 200) << to_json(placed);
    EXPECT_EQ(placed["status"], "ok") << to_json(placed);
    EXPECT_GT(reopened.load(), 0);  // the flood did reach the cap
}

}  // namespace
}  // namespace corvane::app
