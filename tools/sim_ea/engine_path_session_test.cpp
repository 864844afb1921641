// A scripted session over 127.0.0.1: the real bridge, the simulated Expert Advisor polling it, the
// checked order path, the reply intake and the risk monitor's ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/engine_link.hpp"
#include "engine/bridge/http_server.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/monitor/monitor.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/emergency.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/recovery.hpp"
#include "engine/guard/emergency_close.hpp"
#include "engine/guard/stop_guard.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "tools/sim_ea/http_link.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::sim_ea {
namespace {

namespace eng = corvane::engine;
namespace br = corvane::bridge;

constexpr const char* kKey = "path-session-key-41c7";

class PathSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = eng::open_trading_db(dir.path());
        ASSERT_TRUE(db) << db.error().message;
        engine = eng::make_engine(std::move(*db), {}, clock, "UTC");
        auto limits = eng::engine_risk_limits(*engine);
        limits.daily_loss_limit_pct = 3;
        limits.flatten_on_daily_loss = true;
        limits.max_trades_per_day = 100;
        limits.max_margin_pct = 0;
        limits.max_notional_x = 0;
        eng::engine_set_risk_limits(*engine, limits);
        events = engine->events->subscribe();

        auto link_keys = br::LinkKeyPair::generate();
        router = br::bridge_router(br::engine_link(engine), kKey, link_keys, std::make_shared<br::Lockout>(), nullptr);
        auto sock = br::system_binder()->bind_loopback(0);
        ASSERT_TRUE(sock) << sock.error().message();
        port = sock->port();
        server = std::make_unique<br::HttpServer>(std::move(*sock), br::router_handler(router), br::ServeOptions{});
        server_thread = std::thread([this] { server->serve(); });

        LinkConfig config;
        config.base = BaseUrl{"127.0.0.1", port};
        config.api_key = kKey;
        ea = std::make_unique<EaLink>(config);
        ServeHooks hooks;
        hooks.poll_interval = std::chrono::milliseconds(2);
        hooks.execute = [this](const std::string& line) {
            Response r = terminal.handle(line);
            return Execution{std::move(r.replies), r.delay_ms, r.disconnect};
        };
        ea_thread = std::thread([this, hooks] { serve_link(*ea, hooks, stop_flag); });
        for (int i = 0; i < 5000 && !eng::ea_online(*engine); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(eng::ea_online(*engine));
    }
    void TearDown() override {
        stop_flag = true;
        if (ea_thread.joinable()) ea_thread.join();
        if (server) server->stop();
        if (server_thread.joinable()) server_thread.join();
    }

    eng::Outcome buy(double lots, const char* source = "manual") {
        return eng::engine_request(*engine, eng::cmd::Order{"EURUSD", eng::Side::Buy, lots, 200, 0, 0, std::nullopt},
                                   source);
    }
    // Moves the clock; a poll at the new time brings the Expert Advisor back online.
    void advance(std::int64_t ms) {
        clock->advance_ms(ms);
        engine->wake_waiters();
        for (int i = 0; i < 5000 && !eng::ea_online(*engine); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(eng::ea_online(*engine));
    }
    std::vector<std::string> codes(const std::vector<eng::RiskEvent>& evs) {
        std::vector<std::string> out;
        for (const auto& e : evs) out.push_back(e.code);
        return out;
    }
    std::vector<eng::RiskEvent> risk_events() {
        std::vector<eng::RiskEvent> out;
        for (;;) {
            auto r = events.try_recv();
            auto* e = std::get_if<eng::EngineEvent>(&r);
            if (!e) break;
            if (auto* risk = std::get_if<eng::RiskEvent>(e)) out.push_back(*risk);
        }
        return out;
    }
    std::vector<std::string> verbs_since(std::size_t n) {
        std::vector<std::string> out;
        auto all = terminal.received();
        for (auto i = n; i < all.size(); ++i) out.push_back(all[i].substr(0, all[i].find('|')));
        return out;
    }

    // Moved by hand: the 30 s waits of the emergency close pass without sleeping.
    std::shared_ptr<eng::TestClock> clock = std::make_shared<eng::TestClock>();
    eng::TempDir dir;
    std::shared_ptr<eng::Engine> engine;
    eng::EventReceiver events;
    std::shared_ptr<br::BridgeRouter> router;
    std::unique_ptr<br::HttpServer> server;
    std::thread server_thread;
    std::uint16_t port = 0;
    SimTerminal terminal;
    std::unique_ptr<EaLink> ea;
    std::thread ea_thread;
    std::atomic<bool> stop_flag{false};
};

TEST_F(PathSession, OrdersPlacedFollowUpNoStopReportAndDailyLossFlatten) {
    const eng::MonitorSteps steps;
    // A checked order: its snapshot, then the order; the snapshot's figures open the day.
    auto filled = buy(0.1);
    ASSERT_TRUE(filled) << filled.error().message;
    EXPECT_EQ(verbs_since(0), (std::vector<std::string>{"SNAPSHOT", "BUY"}));
    EXPECT_EQ(engine->day.value.start_equity, 10000.0);  // the equity before the order

    // An order MetaTrader accepts without filling: the monitor's full list settles it once filled.
    Faults f;
    f.placed_then_filled = true;
    terminal.set_faults(f);
    auto placed = buy(0.2);
    ASSERT_TRUE(placed) << placed.error().message;
    terminal.set_faults(Faults{});
    terminal.fill_working_orders();
    auto n = terminal.received().size();
    eng::risk_monitor_tick(*engine, steps);
    EXPECT_EQ(verbs_since(n), (std::vector<std::string>{"ACCOUNT", "POSITIONS"}));
    {
        auto db = engine->db.lock();
        auto row = eng::command_by_id(*db, *placed->req_id);
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->state, "done");
        EXPECT_EQ((*row)->fill_state, "filled");
    }

    // A position opened by hand without a stop is reported once the minute has passed.
    SimPosition manual;
    manual.ticket = 777;
    manual.symbol = "EURUSD";
    manual.type = "SELL";
    manual.lots = 0.05;
    manual.price = 1.1;
    terminal.add_position(manual);
    {
        std::lock_guard lk(engine->monitor_instant.mu);
        engine->monitor_instant.value -= std::chrono::seconds(61);
    }
    (void)risk_events();
    eng::risk_monitor_tick(*engine, steps);
    auto evs = risk_events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, "UNPROTECTED_ANY");
    EXPECT_EQ(evs[0].message.rfind("Ticket #777 SELL EURUSD has no stop loss at the broker.", 0), 0u);

    // Equity falls 4%: the account figures halt the day and the monitor starts the flatten.
    Account a = terminal.account();
    a.balance -= 400 + (terminal.equity() - a.balance);
    terminal.set_account(a);
    eng::risk_monitor_tick(*engine, steps);
    evs = risk_events();
    ASSERT_GE(evs.size(), 2u);
    EXPECT_EQ(evs[0].code, "DAILY_LOSS_LIMIT");
    EXPECT_EQ(evs[1].code, "FLATTEN");
    {
        auto db = engine->db.lock();
        auto em = eng::read_emergency(*db, "10001");
        ASSERT_TRUE(em && *em);
        EXPECT_EQ((**em).trigger, eng::EmergencyTrigger::DailyLoss);
        EXPECT_EQ((**em).reason, "today's loss reached the 3% daily limit");
    }
    // New orders are blocked and reach nothing; every trade ran once.
    n = terminal.received().size();
    auto blocked = buy(0.1);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message.rfind("blocked by risk manager: ", 0), 0u) << blocked.error().message;
    EXPECT_EQ(terminal.received().size(), n);
    EXPECT_EQ(terminal.executed().size(), 2u);
    for (const auto& t : terminal.executed()) EXPECT_EQ(terminal.executed_count(t.id), 1);
}

// The tick's own steps at work: a stop the app asked for is put back, then a daily-loss flatten
// closes every position and is verified flat from MetaTrader's list.
TEST_F(PathSession, StopRepairAndDailyLossFlattenThroughTheMonitor) {
    eng::MonitorSteps steps;
    steps.emergency_step = [](eng::Engine& e, std::optional<eng::Emergency> started) {
        eng::emergency_close_step(e, std::move(started));
    };
    steps.stop_guard = [](eng::Engine& e) { eng::run_stop_guard(e); };

    auto filled = buy(0.1, "auto");
    ASSERT_TRUE(filled) << filled.error().message;
    const auto ticket = *eng::field_i64(filled->fields, "TICKET");
    // The stop disappears at the broker (removed by hand in MetaTrader).
    ASSERT_EQ(terminal.handle(fmt::format("@hand|MODIFY|{}|0|-1", ticket)).replies.size(), 1u);
    (void)risk_events();
    for (int i = 0; i < 4; ++i) {
        eng::risk_monitor_tick(*engine, steps);
        advance(1000);
    }
    auto evs = codes(risk_events());
    EXPECT_NE(std::find(evs.begin(), evs.end(), "UNPROTECTED"), evs.end());
    EXPECT_NE(std::find(evs.begin(), evs.end(), "STOP_RESTORED"), evs.end());
    auto positions = terminal.positions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_GT(positions[0].sl, 0.0) << "the app set the stop again";

    // Equity falls 4%: the flatten starts, closes everything and is verified flat 30 s later.
    Account a = terminal.account();
    a.balance -= 400 + (terminal.equity() - a.balance);
    terminal.set_account(a);
    eng::risk_monitor_tick(*engine, steps);
    EXPECT_TRUE(terminal.positions().empty());
    advance(31'000);
    eng::risk_monitor_tick(*engine, steps);
    evs = codes(risk_events());
    EXPECT_NE(std::find(evs.begin(), evs.end(), "DAILY_LOSS_LIMIT"), evs.end());
    EXPECT_NE(std::find(evs.begin(), evs.end(), "FLATTEN"), evs.end());
    EXPECT_NE(std::find(evs.begin(), evs.end(), "EMERGENCY_FLAT"), evs.end());
    {
        auto db = engine->db.lock();
        auto em = eng::read_emergency(*db, "10001");
        ASSERT_TRUE(em && *em);
        EXPECT_EQ((**em).phase, eng::EmergencyPhase::VerifiedFlat);
    }
    // Nothing ran twice at the terminal.
    for (const auto& t : terminal.executed()) EXPECT_EQ(terminal.executed_count(t.id), 1) << t.wire;
}

}  // namespace
}  // namespace corvane::sim_ea
