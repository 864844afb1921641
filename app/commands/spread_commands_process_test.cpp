// spread_profile of a started corvane, over the gateway like a window calls it, on a folder whose
// samples `corvane-dev records spread-sample` wrote before the start. ("now" depends on the hour
// the test runs, so only its place is checked.)
#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/sqlite/sqlite.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class SpreadProfileOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-spread");
        fs::create_directories(root / "data");
        // Monday 00:00 UTC: 1.0 and 2.0; Monday 01:00 UTC: 3.0.
        const std::pair<const char*, const char*> samples[] = {
            {"1704067200000", "1.0"}, {"1704067260000", "2.0"}, {"1704070800000", "3.0"}};
        for (const auto& [at, spread] : samples) {
            pid_t dev = spawn_process({CORVANE_DEV_BIN, "records", "spread-sample", "--data", (root / "data").string(),
                                       "--symbol", " eurusd", "--at", at, "--spread", spread},
                                      process_env(root), {"/dev/null"}, {root / "dev.err"});
            ASSERT_GT(dev, 0);
            ASSERT_EQ(wait_exit(dev, std::chrono::seconds(60)), 0) << read_file(root / "dev.err");
        }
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
        // A renamed table answers 400: any answer shows the gateway serves the command.
        ASSERT_TRUE(eventually([&] { return call(R"({"symbol":"x"})").first != 0; })) << read_file(root / "app.err");
    }
    std::pair<int, std::string> call(const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/spread_profile", {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }

    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(SpreadProfileOverGateway, ProfileNullAndTheDatabaseErrorsText) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto [code, body] = call(R"({"symbol":"  eurusd "})");
    ASSERT_EQ(code, 200) << body;
    EXPECT_EQ(body.rfind(R"({"symbol":"EURUSD","samples":3,"typical":2.0,"worst_routine":3.0,"now":)", 0), 0u) << body;
    EXPECT_NE(body.find(R"(,"by_hour":[{"hour_of_week":0,"n":2,"mean":1.5,"max":2.0},)"
                        R"({"hour_of_week":1,"n":1,"mean":3.0,"max":3.0}]})"),
              std::string::npos)
        << body;
    EXPECT_EQ(call(R"({"symbol":"GBPUSD"})"), (std::pair<int, std::string>{200, "null"}));
    EXPECT_EQ(call("{}").first, 400);
    kill_and_reap(app);

    // The same folder with the table renamed: the database's own sentence, not null.
    {
        auto db = sql::Db::open((root / "data/history.db").string(), false);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("ALTER TABLE spread_samples RENAME TO spread_samples_gone").has_value());
    }
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(call(R"({"symbol":"EURUSD"})"), (std::pair<int, std::string>{400, "\"no such table: spread_samples\""}));
}

}  // namespace
}  // namespace corvane::commands
