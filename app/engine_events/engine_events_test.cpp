#include "app/engine_events/engine_events.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/state/app.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/recovery.hpp"
#include "engine/status/status.hpp"

namespace corvane::app {
namespace {

TEST(EngineEventsToTheScreen, EveryEngineEventReachesTheWindowsAsEngineEvent) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    std::mutex mu;
    std::vector<Json> heard;
    app->shell().listen("engine-event", [&](const Json& p) {
        std::lock_guard lk(mu);
        heard.push_back(p);
    });
    auto db = sql::Db::open(":memory:");
    ASSERT_TRUE(db && engine::migrate_trading_db(*db));
    auto eng = engine::make_engine(std::move(*db));
    Supervisor supervisor;
    spawn_engine_event_task(supervisor, *app, "engine events (test)", engine::subscribe_engine_events(*eng),
                            emit_engine_event);

    engine::emit_engine_event(*eng, engine::CommandEvent{"c1", "manual", "BUY|X|1|0|0|0|qz-c1", "queued", std::nullopt});
    engine::emit_engine_event(*eng, engine::RiskEvent{"DAILY_LOSS_LIMIT", "stop"});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            std::lock_guard lk(mu);
            if (heard.size() == 2) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(heard[0]["type"], "command");
    EXPECT_EQ(heard[0]["state"], "queued");
    EXPECT_TRUE(heard[0]["ack"].is_null());
    EXPECT_EQ(heard[1]["code"], "DAILY_LOSS_LIMIT");
    supervisor.stop_all();
}

TEST(EngineEventsToTheScreen, ALaggingReceiverSkipsWhatItLostAndAClosedChannelEndsTheRun) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    auto channel = engine::EventChannel::create(4);
    auto rx = std::make_shared<engine::EventReceiver>(channel->subscribe());
    for (int i = 0; i < 10; ++i) channel->send(engine::RiskEvent{"C", std::to_string(i)});
    channel->close();
    std::vector<std::string> got;
    auto run = engine_event_task_run(*app, rx, [&](App&, const engine::EngineEvent& e) {
        got.push_back(std::get<engine::RiskEvent>(e).message);
    });
    std::stop_source stop;
    TaskContext cx{stop.get_token(), real_waiter().get()};
    run(cx);  // returns once the closed channel is drained
    EXPECT_EQ(got, (std::vector<std::string>{"6", "7", "8", "9"}));
    EXPECT_EQ(rx->lagged_total(), 6u);
}

}  // namespace
}  // namespace corvane::app
