#include "engine/path/pretrade.hpp"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/polling.hpp"

namespace corvane::engine {
namespace {

cmd::Order buy(double lots, std::uint32_t sl = 200) { return cmd::Order{"EURUSD", Side::Buy, lots, sl, 0, 0, {}}; }

std::vector<std::string> kinds(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(0, l.find('|')));
    return out;
}

TEST(PreTrade, FilledOrderGoesAfterItsSnapshotAndStartsTheStopCheck) {
    EngineFixture f;
    Polling p(f);
    auto r = engine_request(*f.engine, buy(0.1), "manual");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->ok());
    EXPECT_EQ(kinds(f.sim.received()), (std::vector<std::string>{"SNAPSHOT", "BUY"}));
    auto row = f.row(*r->req_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "done");
    {
        auto db = f.engine->db.lock();
        auto est = db->query_text("SELECT in_flight_est FROM commands WHERE id = ?1", *r->req_id);
        ASSERT_TRUE(est && *est);
        EXPECT_NE((*est)->find(R"("account":"10001")"), std::string::npos);
    }
    auto checks = load_protection_checks(*f.engine);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].symbol, "EURUSD");
    ASSERT_TRUE(pretrade_quote(*f.engine, "EURUSD"));
}

TEST(PreTrade, RefusalLeavesOneBlockedRowAndNothingReachesTheTerminal) {
    EngineFixture f;
    Polling p(f);
    auto r = engine_request_checked(*f.engine, buy(5.0), "manual", std::string("abc123"));
    ASSERT_FALSE(r);
    auto row = f.row("abc123");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, "blocked");
    ASSERT_TRUE(row->ack);
    EXPECT_EQ(r.error().message, "blocked by risk manager: " + *row->ack);
    EXPECT_EQ(row->ack->substr(0, r.error().code.size() + 2), r.error().code + ": ");
    EXPECT_EQ(row->created_at, row->completed_at);
    EXPECT_TRUE(f.sim.received().empty());
    auto states = f.command_states(f.drain());
    EXPECT_EQ(states, (std::vector<std::string>{"blocked"}));
}

TEST(PreTrade, SnapshotThatReachesTheDailyLimitBlocksTheOrder) {
    for (double equity : {9700.0, 9700.01}) {
        EngineFixture f;
        auto acc = f.sim.account();
        acc.balance = equity;
        f.sim.set_account(acc);
        {
            auto db = f.engine->db.lock();
            auto day = trading_day(f.clock->now_ms(), 0, "UTC");
            ASSERT_TRUE(save_daily_state(*db, day.key, "10001", 10'000, false));
        }
        Polling p(f);
        auto r = engine_request(*f.engine, buy(0.1), "manual");
        if (equity == 9700.0) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, "blocked by risk manager: DAILY_LOSS_LIMIT: daily loss limit reached");
            EXPECT_EQ(kinds(f.sim.received()), (std::vector<std::string>{"SNAPSHOT"}));
        } else {
            ASSERT_TRUE(r) << equity << " " << r.error().message;
        }
    }
}

TEST(PreTrade, TwoOrdersAtOnceRunOneAfterTheOther) {
    EngineFixture f;
    Polling p(f);
    auto a = std::async(std::launch::async, [&] { return engine_request(*f.engine, buy(0.1), "manual"); });
    auto b = std::async(std::launch::async, [&] { return engine_request(*f.engine, buy(0.2), "manual"); });
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());
    EXPECT_EQ(kinds(f.sim.received()), (std::vector<std::string>{"SNAPSHOT", "BUY", "SNAPSHOT", "BUY"}));
}

TEST(PreTrade, OfflineTradeLeavesNoRowAndPlacedOrderStartsNoStopCheck) {
    {
        EngineFixture f;
        auto r = engine_request(*f.engine, buy(0.1), "manual");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "EA_OFFLINE");
        EXPECT_TRUE(f.drain().empty());
    }
    {
        EngineFixture f;
        sim_ea::Faults faults;
        faults.placed_then_filled = true;
        f.sim.set_faults(faults);
        Polling p(f);
        auto r = engine_request(*f.engine, buy(0.1), "manual");
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(f.row(*r->req_id)->state, "placed");
        EXPECT_TRUE(load_protection_checks(*f.engine).empty());
    }
}

TEST(PreTrade, MeasuredSnapshotFromAnotherAccountIsRefused) {
    EngineFixture f;
    auto limits = engine_risk_limits(*f.engine);
    limits.max_open_risk_pct = 5;
    engine_set_risk_limits(*f.engine, limits);
    TerminalSnapshot snap;
    snap.account = "777";
    EXPECT_EQ(check_snapshot_account(*f.engine, snap)->message,
              "the snapshot came from account 777 but orders go to no account yet; nothing was sent");
    f.poll();
    EXPECT_EQ(check_snapshot_account(*f.engine, snap)->message,
              "the snapshot came from account 777 but orders go to 10001; nothing was sent");
    snap.account = "10001";
    EXPECT_FALSE(check_snapshot_account(*f.engine, snap));
}

}  // namespace
}  // namespace corvane::engine
