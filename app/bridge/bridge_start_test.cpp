#include "app/bridge/bridge_start.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/bridge/testing/raw_http.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/engine.hpp"
#include "engine/test_support/temp_dir.hpp"

namespace corvane::app {
namespace {

TEST(BridgeStart, SupervisedRunWaitsForReadinessThenServesAndStops) {
    engine::TempDir dir;
    auto db = engine::open_trading_db_file((dir.path() / "trading.db").string());
    ASSERT_TRUE(db);
    auto eng = std::make_shared<engine::Engine>(std::move(*db), engine::EngineDurations{}, nullptr);
    auto listen_port = std::make_shared<std::atomic<std::uint16_t>>(0);
    std::atomic<bool> ready{false}, waited{false};
    std::mutex mu;
    std::optional<std::string> err = std::string("stale");

    BridgeStart start;
    start.engine = eng;
    start.api_key = "k";
    start.bridge_port = 0;  // any free port
    start.listen_port = listen_port;
    start.set_bridge_err = [&](std::optional<std::string> e) {
        std::lock_guard g(mu);
        err = std::move(e);
    };
    start.wait_ready = [&](std::stop_token st) {
        waited = true;
        while (!ready && !st.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !st.stop_requested();
    };
    Supervisor supervisor;
    ASSERT_TRUE(start_bridge_task(supervisor, start));
    EXPECT_FALSE(start_bridge_task(supervisor, start));  // once per process
    while (!waited) std::this_thread::yield();
    EXPECT_EQ(listen_port->load(), 0);  // nothing listens before readiness
    ready = true;
    for (int i = 0; i < 5000 && listen_port->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(listen_port->load(), 0);
    {
        std::lock_guard g(mu);
        EXPECT_FALSE(err);
    }
    auto health = bridge::testing::http(listen_port->load(), "GET", "/health");
    EXPECT_EQ(health.body, "ok");
    supervisor.stop_all();
    EXPECT_EQ(listen_port->load(), 0);
}

}  // namespace
}  // namespace corvane::app
