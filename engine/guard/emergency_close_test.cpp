#include "engine/guard/emergency_close.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/polling.hpp"

namespace corvane::engine {
namespace {

sim_ea::SimPosition position(std::int64_t ticket, std::string type = "BUY") {
    sim_ea::SimPosition p;
    p.ticket = ticket;
    p.symbol = "EURUSD";
    p.type = std::move(type);
    p.lots = 0.1;
    p.price = 1.1;
    return p;
}

std::vector<RiskEvent> risk_events(EngineFixture& f) {
    std::vector<RiskEvent> out;
    for (auto& e : f.drain())
        if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(*r);
    return out;
}

std::vector<std::string> verbs(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(0, l.find('|')));
    return out;
}

Emergency stored(EngineFixture& f) {
    auto db = f.engine->db.lock();
    auto e = read_emergency(*db, f.login);
    EXPECT_TRUE(e && *e);
    return e && *e ? **e : Emergency{};
}

Reply ok_reply(FieldMap fields, std::string kind = "CLOSEALL") {
    Reply r;
    r.kind = std::move(kind);
    r.fields = std::move(fields);
    return r;
}

TEST(EmergencyClose, CountsAndTheCloseAllReply) {
    struct Case {
        std::string value;
        std::optional<std::uint32_t> count;
    };
    for (const auto& c : std::vector<Case>{{"2", 2}, {"+2", 2}, {" 7 ", 7}, {"2.0", {}}, {"+", {}},
                                           {"-", {}}, {"", {}}, {"-1", {}}, {"4294967295", 4294967295u},
                                           {"4294967296", {}}})
        EXPECT_EQ(reply_count(FieldMap{{"N", c.value}}, "N"), c.count) << c.value;
    EXPECT_EQ(counted_positions(0), "0 positions");
    EXPECT_EQ(counted_positions(1), "1 position");

    Emergency e;
    apply_close_all_reply(e, ok_reply({{"CLOSED", "2"}, {"ERRORS", "1"}}));
    EXPECT_EQ(e.total, 3u);
    EXPECT_EQ(e.last_error, "MetaTrader couldn't close 1 position (error ?)");
    apply_close_all_reply(e, ok_reply({{"CLOSED", "+2"}, {"ERRORS", "0"}}));
    EXPECT_EQ(e.total, 2u);
    EXPECT_FALSE(e.last_error);
    apply_close_all_reply(e, ok_reply({{"CLOSED", "2.0"}}));
    EXPECT_EQ(e.total, 0u);
    Reply err = ok_reply({});
    err.status = ReplyStatus::Err;
    err.kind = "CLOSEALL";
    err.detail = "market closed";
    apply_close_all_reply(e, err);
    EXPECT_EQ(e.total, 0u);
    EXPECT_EQ(e.last_error, "MetaTrader refused the close: CLOSEALL market closed");
}

TEST(EmergencyClose, ClosesEverythingAndVerifiesFlat) {
    EngineFixture f;
    f.sim.add_position(position(71));
    f.sim.add_position(position(72, "SELL"));
    Polling p(f);
    auto started = start_emergency_close(*f.engine, f.login, EmergencyTrigger::DailyLoss, "daily:2026-05-28",
                                         "today's loss reached the 3% daily limit");
    ASSERT_TRUE(started);
    ASSERT_TRUE(entry_gate(*f.engine));
    emergency_close_step(*f.engine, started);

    EXPECT_EQ(verbs(f.sim.received()), (std::vector<std::string>{"CLOSEALL", "POSITIONSOPEN"}));
    EXPECT_EQ(f.sim.received()[0].substr(0, 23), "CLOSEALL|ALL|OPEN|0|0|0");
    auto e = stored(f);
    EXPECT_EQ(e.phase, EmergencyPhase::VerifiedFlat);
    EXPECT_EQ(e.attempts, 1u);
    EXPECT_EQ(e.total, 2u);
    EXPECT_EQ(e.closed, 2u);
    EXPECT_FALSE(e.next_ms);
    EXPECT_EQ(e.note, "All 2 positions closed; MetaTrader's list shows no open position.");
    auto alerts = risk_events(f);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].code, "FLATTEN");
    EXPECT_EQ(alerts[0].message,
              "Daily loss limit: today's loss reached the 3% daily limit; closing every open position now.");
    EXPECT_EQ(alerts[1].code, "EMERGENCY_FLAT");
    EXPECT_EQ(alerts[1].message, "Daily loss limit: " + e.note);
    EXPECT_FALSE(entry_gate(*f.engine));

    // A finished record is left alone.
    const auto before = f.sim.received().size();
    emergency_close_step(*f.engine);
    EXPECT_EQ(f.sim.received().size(), before);
}

TEST(EmergencyClose, RetriesTheTicketsStillOpenThenGivesUpAndKeepsChecking) {
    EngineFixture f;
    f.sim.add_position(position(81));
    f.sim.add_position(position(82));
    sim_ea::Faults refuse;
    refuse.reject = true;
    refuse.reject_message = "trade disabled";
    f.sim.set_faults(refuse);
    Polling p(f);
    auto started =
        start_emergency_close(*f.engine, f.login, EmergencyTrigger::Challenge, "challenge:7", "equity near the floor");
    emergency_close_step(*f.engine, started);

    auto e = stored(f);
    EXPECT_EQ(e.phase, EmergencyPhase::PartiallyClosed);
    EXPECT_FALSE(e.total);
    EXPECT_EQ(e.closed, 0u);
    EXPECT_EQ(e.last_error, "MetaTrader refused the close: CLOSEALL trade disabled");
    EXPECT_EQ(e.note, "2 positions still open, retrying in 30 s (only the ones still open).");
    EXPECT_EQ(*e.next_ms, f.clock->now_ms() + 30'000);
    auto alerts = risk_events(f);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].code, "CHALLENGE_FLATTEN");
    EXPECT_EQ(alerts[1].code, "EMERGENCY_PROGRESS");
    EXPECT_EQ(alerts[1].message, "Challenge auto-flatten: " + e.note);

    // Not due yet: nothing is sent.
    f.advance(29'999);
    auto sent = f.sim.received().size();
    emergency_close_step(*f.engine);
    EXPECT_EQ(f.sim.received().size(), sent);

    // Passes 2, 3 and 4 close the tickets one by one, 30 s, 60 s and 120 s after each check.
    const std::int64_t waits[] = {1, 60'000, 120'000};
    const char* delays[] = {"60", "120"};
    for (int pass = 0; pass < 3; ++pass) {
        f.advance(waits[pass]);
        sent = f.sim.received().size();
        emergency_close_step(*f.engine);
        auto lines = f.sim.received();
        std::vector<std::string> got(lines.begin() + static_cast<long>(sent), lines.end());
        EXPECT_EQ(got, (std::vector<std::string>{"CLOSEPARTIAL|81|1000000000", "CLOSEPARTIAL|82|1000000000",
                                                 "POSITIONSOPEN|ALL"}));
        e = stored(f);
        EXPECT_EQ(e.attempts, static_cast<std::uint32_t>(pass + 2));
        EXPECT_EQ(e.last_error, "closing #82: CLOSEPARTIAL trade disabled");
        if (pass < 2) {
            EXPECT_EQ(e.note, fmt::format("2 positions still open, retrying in {} s (only the ones still open).",
                                          delays[pass]));
        }
    }
    EXPECT_TRUE(e.gave_up);
    EXPECT_EQ(e.note,
              "Couldn't close 2 positions, check MetaTrader. 2 positions still open after 4 tries (last error: "
              "closing #82: CLOSEPARTIAL trade disabled). Close them there; new orders stay blocked until the "
              "account is flat or you acknowledge it.");
    alerts = risk_events(f);
    ASSERT_EQ(alerts.back().code, "EMERGENCY_FAILED");
    EXPECT_EQ(std::count_if(alerts.begin(), alerts.end(), [](auto& a) { return a.code == "EMERGENCY_FAILED"; }), 1);

    // After giving up: only the list, every 60 s, with no further alert.
    f.advance(60'000);
    sent = f.sim.received().size();
    emergency_close_step(*f.engine);
    auto lines = f.sim.received();
    EXPECT_EQ(verbs(std::vector<std::string>(lines.begin() + static_cast<long>(sent), lines.end())),
              (std::vector<std::string>{"POSITIONSOPEN"}));
    EXPECT_TRUE(risk_events(f).empty());
    EXPECT_EQ(stored(f).phase, EmergencyPhase::PartiallyClosed);

    // The trader closes one in MetaTrader: it counts as closed; then the other.
    f.sim.set_faults({});
    f.sim.handle("@t1|CLOSEPARTIAL|81|1");
    f.advance(60'000);
    emergency_close_step(*f.engine);
    e = stored(f);
    EXPECT_EQ(e.closed, 1u);
    EXPECT_EQ(e.remaining->size(), 1u);
    f.sim.handle("@t2|CLOSEPARTIAL|82|1");
    f.advance(60'000);
    emergency_close_step(*f.engine);
    e = stored(f);
    EXPECT_EQ(e.phase, EmergencyPhase::VerifiedFlat);
    EXPECT_EQ(e.note, "MetaTrader's list shows no open position: the account is flat.");
    for (const auto& x : f.sim.executed()) EXPECT_LE(f.sim.executed_count(x.id), 1) << x.wire;
}

TEST(EmergencyClose, ARecordLeftClosingIsVerifiedNotClosedAgain) {
    EngineFixture f;
    f.sim.add_position(position(91));
    Polling p(f);
    // As a restart finds it: the close was sent 20 s ago and its outcome is unknown.
    Emergency e;
    e.account = f.login;
    e.phase = EmergencyPhase::Closing;
    e.started_ms = e.updated_ms = f.clock->now_ms() - 20'000;
    e.attempts = 1;
    e.total = 3;
    e.note = "Closing every open position now.";
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(write_emergency(*db, e));
    }
    emergency_close_step(*f.engine);
    EXPECT_TRUE(f.sim.received().empty());
    f.advance(10'001);
    emergency_close_step(*f.engine);
    EXPECT_EQ(f.sim.received(), (std::vector<std::string>{"POSITIONSOPEN|ALL"}));
    auto got = stored(f);
    EXPECT_EQ(got.phase, EmergencyPhase::PartiallyClosed);
    EXPECT_EQ(got.closed, 2u);
    EXPECT_EQ(got.total, 3u);
    EXPECT_EQ(got.note, "Closed 2 of 3, 1 still open, retrying in 30 s (only the ones still open).");
    EXPECT_EQ(got.remaining, (std::vector<OpenPosition>{{91, "EURUSD", "BUY", 0.1}}));
}

TEST(EmergencyClose, ListsThatCannotBeTrustedAreNotProof) {
    EngineFixture f;
    f.sim.add_position(position(95));
    Polling p(f);
    Emergency e;
    e.account = f.login;
    e.phase = EmergencyPhase::Closing;
    e.attempts = 1;
    e.updated_ms = f.clock->now_ms() - 30'000;
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(write_emergency(*db, e));
    }
    sim_ea::Faults other;
    other.wrong_account = true;
    f.sim.set_faults(other);
    emergency_close_step(*f.engine);
    auto got = stored(f);
    EXPECT_EQ(got.phase, EmergencyPhase::OutcomeUnknown);
    EXPECT_EQ(got.last_error, "the open positions couldn't be read: the list came from account 100019 instead of 10001");
    EXPECT_EQ(*got.next_ms, f.clock->now_ms() + 15'000);
    EXPECT_EQ(got.note,
              "Daily loss limit: the close was sent but the app couldn't read the open positions to check it (the "
              "list came from account 100019 instead of 10001). Checking again shortly.");
    auto alerts = risk_events(f);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].code, "EMERGENCY_UNKNOWN");
    EXPECT_EQ(alerts[0].message, got.note);

    // In outcome_unknown an unreadable list only moves the next check and keeps quiet.
    f.advance(15'000);
    emergency_close_step(*f.engine);
    got = stored(f);
    EXPECT_EQ(got.phase, EmergencyPhase::OutcomeUnknown);
    EXPECT_EQ(*got.next_ms, f.clock->now_ms() + 15'000);
    EXPECT_TRUE(risk_events(f).empty());
}

TEST(EmergencyClose, AcknowledgementResolvesAndTheBusyLockSkipsTheStep) {
    EngineFixture f;
    f.poll();  // binds the account
    EXPECT_EQ(acknowledge_emergency_close(*f.engine), false);
    Emergency e;
    e.account = f.login;
    e.phase = EmergencyPhase::PartiallyClosed;
    e.remaining = std::vector<OpenPosition>{{1, "EURUSD", "BUY", 0.1}};
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(write_emergency(*db, e));
    }
    {
        std::lock_guard busy(f.engine->emergency_lock);
        std::thread([&] { emergency_close_step(*f.engine); }).join();
        EXPECT_TRUE(f.sim.received().empty());
    }
    EXPECT_EQ(acknowledge_emergency_close(*f.engine), true);
    auto got = stored(f);
    EXPECT_EQ(got.phase, EmergencyPhase::Resolved);
    EXPECT_EQ(got.note, "You acknowledged it with 1 position still open.");
    EXPECT_EQ(acknowledge_emergency_close(*f.engine), true);
    EXPECT_EQ(stored(f), got);
    EXPECT_FALSE(entry_gate(*f.engine));
}

}  // namespace
}  // namespace corvane::engine

namespace corvane::engine {
namespace {

// A crash in each phase: the process dies after the record was saved, a new engine opens the same
// trading.db, and the procedure carries on from the stored record. The terminal's log shows every
// close executed once, and the end state is the one an uninterrupted run reaches.
TEST(EmergencyCloseCrash, RestartInEachPhaseEndsFlatWithoutClosingTwice) {
    for (auto phase : {EmergencyPhase::Requested, EmergencyPhase::Closing, EmergencyPhase::PartiallyClosed,
                       EmergencyPhase::OutcomeUnknown}) {
        SCOPED_TRACE(std::string(phase_name(phase)));
        EngineFixture f;
        f.sim.add_position(position(11));
        f.sim.add_position(position(12));
        Emergency e;
        e.account = f.login;
        e.phase = phase;
        e.started_ms = e.updated_ms = f.clock->now_ms() - 60'000;
        e.note = "Closing every open position now.";
        if (phase != EmergencyPhase::Requested) {
            // What the terminal did before the crash: the close-everything command ran.
            e.attempts = 1;
            ASSERT_EQ(f.sim.handle("@c1|CLOSEALL|ALL|OPEN|0|0|0|c1").replies.size(), 1u);
        }
        if (phase == EmergencyPhase::PartiallyClosed) e.remaining = std::vector<OpenPosition>{};
        {
            auto db = f.engine->db.lock();
            ASSERT_TRUE(write_emergency(*db, e));
        }
        // The crash: the engine goes without clean-up; a new one opens the same database.
        f.engine.reset();
        auto db = open_trading_db(f.dir.path());
        ASSERT_TRUE(db);
        f.engine = make_engine(std::move(*db), {}, f.clock, "UTC");
        f.events = f.subscribe_events();
        Polling p(f);
        for (int tick = 0; tick < 3; ++tick) {
            emergency_close_step(*f.engine);
            f.advance(30'000);
        }
        EXPECT_EQ(stored(f).phase, EmergencyPhase::VerifiedFlat);
        EXPECT_TRUE(f.sim.positions().empty());
        int closes = 0;
        for (const auto& line : f.sim.received())
            if (line.rfind("CLOSE", 0) == 0) ++closes;
        EXPECT_EQ(closes, 1);
        for (const auto& x : f.sim.executed()) EXPECT_EQ(f.sim.executed_count(x.id), 1) << x.wire;
    }
}

}  // namespace
}  // namespace corvane::engine
