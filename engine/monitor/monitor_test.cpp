#include "engine/monitor/monitor.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/monitor/intake.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/polling.hpp"

namespace corvane::engine {
namespace {

std::vector<std::string> verbs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(0, l.find('|')));
    return out;
}

std::vector<std::string> since(EngineFixture& f, std::size_t n) {
    auto all = f.sim.received();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
}

std::vector<RiskEvent> risk_events(const std::vector<EngineEvent>& evs) {
    std::vector<RiskEvent> out;
    for (const auto& e : evs)
        if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(*r);
    return out;
}

struct Recorder {
    std::vector<std::optional<Emergency>> emergencies;
    int guard_runs = 0;
    MonitorSteps steps() {
        return {[this](Engine&, std::optional<Emergency> e) { emergencies.push_back(std::move(e)); },
                [this](Engine&) { ++guard_runs; }};
    }
};

TEST(RiskMonitor, StaleHeartbeatTickSendsNothing) {
    EngineFixture f;
    f.poll();
    f.clock->advance_ms(6000);
    Recorder rec;
    risk_monitor_tick(*f.engine, rec.steps());
    EXPECT_EQ(f.queued_total(), 0u);
    EXPECT_TRUE(rec.emergencies.empty());
    EXPECT_EQ(rec.guard_runs, 0);
}

TEST(RiskMonitor, QuietTicksAndTheOnceAMinuteNoStopReport) {
    EngineFixture f;
    sim_ea::SimPosition p;
    p.ticket = 17;
    p.symbol = "EURUSD";
    p.type = "BUY";
    p.lots = 0.1;
    p.price = 1.1;
    f.sim.add_position(p);
    Polling poll(f);
    Recorder rec;
    const auto before = f.sim.received().size();
    risk_monitor_tick(*f.engine, rec.steps());
    // Within the first minute: only the account figures.
    EXPECT_EQ(verbs(since(f, before)), (std::vector<std::string>{"ACCOUNT"}));
    ASSERT_EQ(rec.emergencies.size(), 1u);
    EXPECT_FALSE(rec.emergencies[0]);
    EXPECT_EQ(rec.guard_runs, 1);
    EXPECT_TRUE(risk_events(f.drain()).empty());

    f.advance(61'000);
    f.wait_for([&] { return ea_online(*f.engine); });
    risk_monitor_tick(*f.engine, rec.steps());
    auto evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, "UNPROTECTED_ANY");
    EXPECT_EQ(evs[0].message,
              "Ticket #17 BUY EURUSD has no stop loss at the broker. Add one with Edit SL/TP (Trade page or "
              "MetaTrader), or close it if that isn't meant. The app doesn't change it.");
    {
        auto db = f.engine->db.lock();
        EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM no_stop_told WHERE account = '10001' AND ticket = 17").value(), 1);
    }
    // Five seconds later the list is not asked for; a minute later it is, and tells nothing new.
    f.advance(5'000);
    f.wait_for([&] { return ea_online(*f.engine); });
    auto n = f.sim.received().size();
    risk_monitor_tick(*f.engine, rec.steps());
    EXPECT_EQ(verbs(since(f, n)), (std::vector<std::string>{"ACCOUNT"}));
    f.advance(61'000);
    f.wait_for([&] { return ea_online(*f.engine); });
    risk_monitor_tick(*f.engine, rec.steps());
    EXPECT_TRUE(risk_events(f.drain()).empty());
}

TEST(RiskMonitor, NoStopRowsTable) {
    auto rows = [](std::vector<std::pair<std::string, std::string>> kv) {
        FieldMap m;
        for (auto& [k, v] : kv) m[k] = v;
        return m;
    };
    std::vector<FieldMap> list = {
        rows({{"TYPE", "BUY"}, {"TICKET", "1"}, {"SL", "0"}}),
        rows({{"TYPE", "SELL"}, {"TICKET", "2"}, {"SL", "-1"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "3"}, {"SL", "word"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "4"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "5"}, {"SL", " 1.0850 "}}),
        rows({{"TYPE", "BUY_LIMIT"}, {"TICKET", "6"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "0"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "-5"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "12x"}}),
        rows({{"TYPE", "BUY"}, {"TICKET", "+"}}),
        rows({{"TYPE", "SELL"}, {"TICKET", "+17"}, {"SYMBOL", "XAUUSD"}}),
    };
    std::vector<std::int64_t> got;
    for (const auto& p : positions_without_stop(list)) got.push_back(p.ticket);
    EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3, 4, 17}));
}

TEST(RiskMonitor, DailyLossStartsTheFlattenOncePerDay) {
    EngineFixture f;
    auto limits = engine_risk_limits(*f.engine);
    limits.daily_loss_limit_pct = 3;
    limits.flatten_on_daily_loss = true;
    engine_set_risk_limits(*f.engine, limits);
    Polling poll(f);
    Recorder rec;
    limits.flatten_on_daily_loss = false;
    engine_set_risk_limits(*f.engine, limits);
    risk_monitor_tick(*f.engine, rec.steps());
    auto acct = f.sim.account();
    acct.balance = 9600;
    f.sim.set_account(acct);
    // Halted with the flatten setting off: nothing starts; switched on the same day, the next tick starts it.
    risk_monitor_tick(*f.engine, rec.steps());
    EXPECT_TRUE(f.engine->day.value.loss_halted);
    limits.flatten_on_daily_loss = true;
    engine_set_risk_limits(*f.engine, limits);
    risk_monitor_tick(*f.engine, rec.steps());
    risk_monitor_tick(*f.engine, rec.steps());
    ASSERT_EQ(rec.emergencies.size(), 4u);
    EXPECT_FALSE(rec.emergencies[0]);
    EXPECT_FALSE(rec.emergencies.at(1));
    rec.emergencies.erase(rec.emergencies.begin());
    ASSERT_TRUE(rec.emergencies[1]);
    EXPECT_EQ(rec.emergencies[1]->trigger, EmergencyTrigger::DailyLoss);
    EXPECT_EQ(rec.emergencies[1]->key, "daily:" + f.engine->day.value.day);
    EXPECT_EQ(rec.emergencies[1]->reason, "today's loss reached the 3% daily limit");
    EXPECT_FALSE(rec.emergencies[2]);
}

TEST(RiskMonitor, PlacedFollowUpAsksForListsAndGivesUpOnMissedOrders) {
    EngineFixture f;
    auto insert = [&](const std::string& id, std::int64_t ticket, const std::string& sym, int misses, int created) {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(db->run("INSERT INTO commands (id, source, wire, state, created_at, ack, ticket, placed_misses) "
                            "VALUES (?1, 'manual', ?2, 'placed', ?3, ?4, ?5, ?6)",
                            id, fmt::format("BUY|{}|1|0|0|0|qz-{}", sym, id), created,
                            fmt::format("OK|ORDER|TICKET|{}|FILL_STATE|PLACED|ACCOUNT|10001", ticket), ticket, misses));
    };
    insert("a1", 901, "EURUSD", 2, 1);
    insert("a2", 902, "XAUUSD", 2, 2);
    insert("a3", 903, "EURUSD", 2, 3);
    insert("a4", 904, "EURUSD", 1, 4);
    Polling poll(f);
    const auto before = f.sim.received().size();
    placed_followup(*f.engine);
    auto got = f.sim.received();
    std::vector<std::string> lines;
    for (auto i = before; i < got.size(); ++i) lines.push_back(got[i]);
    EXPECT_EQ(lines, (std::vector<std::string>{"POSITIONS|ALL", "HISTORY|2|EURUSD", "HISTORY|2|XAUUSD",
                                               "HISTORY|2|EURUSD"}));
    auto row = f.row("a1");
    EXPECT_EQ(row->state, "unknown");
    EXPECT_EQ(row->completed_at, f.clock->now_ms());
    EXPECT_EQ(row->ack,
              "PLACED_NOT_FOUND: MetaTrader accepted the order but it is neither open, working nor in the recent "
              "history; check MetaTrader (comment qz-a1). Reply: OK|ORDER|TICKET|901|FILL_STATE|PLACED|ACCOUNT|10001");
    // The complete list raised a4's count to 2: it is given up on in the same tick as well.
    EXPECT_EQ(f.row("a4")->state, "unknown");
    auto states = f.command_states(f.drain());
    EXPECT_EQ(states, (std::vector<std::string>{"unknown", "unknown", "unknown", "unknown"}));
    EXPECT_EQ(wire_symbol("ACCOUNT"), std::nullopt);
    EXPECT_EQ(wire_symbol("POSITIONS|"), "");
}

TEST(RiskMonitor, NothingPlacedAndNoOpenCheckSendsNothing) {
    EngineFixture f;
    Polling poll(f);
    const auto before = f.sim.received().size();
    placed_followup(*f.engine);
    EXPECT_EQ(f.sim.received().size(), before);
}

TEST(RiskMonitor, ChallengeAutoFlattenAtEightyPercentOfTheDailyLimit) {
    EngineFixture f;
    f.poll();  // binds account 10001
    const std::int64_t now = f.clock->now_ms();
    risk::Challenge c;
    c.account = "10001";
    c.start_balance = 100000;
    c.rules.daily_loss_pct = 5;
    c.rules.daily_of_day_start = false;
    c.rules.daily_basis = risk::DailyBasis::Equity;
    c.rules.auto_flatten_pct = 80;
    const std::string today =
        risk::challenge_day_of(now, c.rules.zone, c.rules.reset_hour * 60 + c.rules.reset_minute);
    risk::ChallengeDay d;
    d.day = today;
    d.start_balance = 100000;
    d.start_equity = 100000;
    c.state.days.push_back(d);
    c.state.equity = 96001;
    f.engine->challenge.set(c);
    std::vector<risk::Challenge> told;
    f.engine->challenge_listener.value = [&](const risk::Challenge& ch) { told.push_back(ch); };

    EXPECT_FALSE(challenge_flatten_check(*f.engine));
    f.engine->challenge.update([](risk::Challenge& ch) {
        ch.state.equity = 96000;
        return true;
    });
    auto em = challenge_flatten_check(*f.engine);
    ASSERT_TRUE(em);
    EXPECT_EQ(em->trigger, EmergencyTrigger::Challenge);
    EXPECT_EQ(em->key, "challenge:" + today);
    EXPECT_EQ(em->reason, "today's loss 4000.00 reached 80% of the challenge's 5000.00 daily limit");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].state.flattened_day, today);
    // Flattened today already: no second start, whatever the loss.
    f.engine->challenge.update([](risk::Challenge& ch) {
        ch.state.equity = 90000;
        return true;
    });
    EXPECT_FALSE(challenge_flatten_check(*f.engine));
}

TEST(RiskMonitor, ScheduleRunsMissedTicksBackToBackAndNeverOverlaps) {
    TestClock clock(0);
    std::stop_source stop;
    std::vector<std::int64_t> tick_at;
    std::vector<std::int64_t> slept;
    std::atomic<int> running{0};
    run_on_schedule(
        clock, std::chrono::milliseconds(5000), stop.get_token(),
        [&](std::chrono::nanoseconds d) {
            slept.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            clock.advance_ms(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            return true;
        },
        [&] {
            EXPECT_EQ(running.fetch_add(1), 0);
            tick_at.push_back(clock.now_ms());
            if (tick_at.size() == 1) clock.advance_ms(12'000);  // a tick that ran long
            if (tick_at.size() == 5) stop.request_stop();
            running.fetch_sub(1);
        });
    EXPECT_EQ(tick_at, (std::vector<std::int64_t>{0, 12'000, 12'000, 15'000, 20'000}));
    EXPECT_EQ(slept, (std::vector<std::int64_t>{3'000, 5'000}));
}

// A crash right after the daily flatten started, then the day roll: the restarted engine neither
// starts the flatten again nor lifts the halt early; the next trading day starts afresh.
TEST(RiskMonitor, RestartAfterTheFlattenStartAndTheDayRoll) {
    EngineFixture f;
    auto limits = engine_risk_limits(*f.engine);
    limits.daily_loss_limit_pct = 3;
    limits.flatten_on_daily_loss = true;
    Recorder rec;
    {
        engine_set_risk_limits(*f.engine, limits);
        Polling poll(f);
        risk_monitor_tick(*f.engine, rec.steps());
        auto acct = f.sim.account();
        acct.balance = 9600;
        f.sim.set_account(acct);
        risk_monitor_tick(*f.engine, rec.steps());
        ASSERT_TRUE(rec.emergencies.at(1));
    }
    // The process dies: a new engine on the same file.
    f.engine.reset();
    f.engine = make_engine(open_trading_db(f.dir.path()).value(), {}, f.clock, "UTC");
    engine_set_risk_limits(*f.engine, limits);
    {
        Polling poll(f);
        risk_monitor_tick(*f.engine, rec.steps());
        ASSERT_EQ(rec.emergencies.size(), 3u);
        EXPECT_FALSE(rec.emergencies[2]) << "the flatten of this day was started before the crash";
        EXPECT_TRUE(f.engine->day.value.loss_halted);
        EXPECT_EQ(f.engine->day.value.start_equity, 10000.0);
    }
    // Next trading day: a new opening at the current equity, no halt, no flatten.
    f.advance(86'400'000);
    {
        Polling poll(f);
        risk_monitor_tick(*f.engine, rec.steps());
        EXPECT_FALSE(rec.emergencies.back());
        EXPECT_FALSE(f.engine->day.value.loss_halted);
        EXPECT_EQ(f.engine->day.value.start_equity, 9600.0);
    }
}

// Shutdown while the Expert Advisor holds a command: the tick ends without waiting for the reply
// time-out and runs none of its later steps.
TEST(RiskMonitor, StopEndsATickThatWaitsForTheExpertAdvisor) {
    EngineFixture f;
    f.poll();  // online, then silent
    Recorder rec;
    std::stop_source stop;
    std::thread t([&] { risk_monitor_tick(*f.engine, rec.steps(), stop.get_token()); });
    f.wait_for([&] { return f.queued_total() == 1; });
    stop.request_stop();
    t.join();
    EXPECT_TRUE(rec.emergencies.empty());
    EXPECT_EQ(rec.guard_runs, 0);
}

}  // namespace
}  // namespace corvane::engine
