#include "engine/guard/stop_guard.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/polling.hpp"

namespace corvane::engine {
namespace {

struct StopGuardTest : ::testing::Test {
    EngineFixture f;

    void open_position(std::int64_t ticket) {
        sim_ea::SimPosition p;
        p.ticket = ticket;
        p.symbol = "EURUSD";
        p.type = "BUY";
        p.lots = 0.1;
        p.price = 1.1;
        f.sim.add_position(p);
    }
    void add_check(std::int64_t ticket, std::string source, std::optional<double> sl) {
        ProtectionCheck c;
        c.account = f.login;
        c.ticket = ticket;
        c.symbol = "EURUSD";
        c.side = "BUY";
        c.state = CheckState::Unprotected;
        c.source = std::move(source);
        c.sl_price = sl;
        c.created_at = ticket;
        auto db = f.engine->db.lock();
        ASSERT_TRUE(save_protection_check(*db, c));
    }
    ProtectionCheck check(std::int64_t ticket) {
        for (auto& c : load_protection_checks(*f.engine))
            if (c.ticket == ticket) return c;
        ADD_FAILURE() << "no check for " << ticket;
        return {};
    }
    // Moves the clock; a poll right after keeps the Expert Advisor's heartbeat fresh.
    void later(std::int64_t ms) {
        f.advance(ms);
        f.poll();
    }
    std::vector<RiskEvent> alerts() {
        std::vector<RiskEvent> out;
        for (auto& e : f.drain())
            if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(*r);
        return out;
    }
    std::vector<std::string> sent_since(std::size_t n) {
        auto all = f.sim.received();
        std::vector<std::string> out;
        for (std::size_t i = n; i < all.size(); ++i)
            if (all[i].rfind("SNAPSHOT", 0) != 0) out.push_back(all[i].substr(0, all[i].find('|', all[i].find('|') + 1)));
        return out;
    }
};

TEST_F(StopGuardTest, SetsTheStopAgainOnlyForItsOwnPositions) {
    open_position(501);
    add_check(501, "LEAD_APPROVED", 1.09);
    add_check(502, "manual", 1.09);       // opened by hand: never touched
    add_check(503, "auto", std::nullopt);  // no stop on record: left alone
    Polling p(f);
    run_stop_guard(*f.engine);
    EXPECT_EQ(sent_since(0), (std::vector<std::string>{"MODIFY|501"}));
    auto c = check(501);
    EXPECT_EQ(c.repair_tries, 1);
    EXPECT_EQ(c.repair_next_ms, f.clock->now_ms() + 15'000);
    EXPECT_EQ(c.note, "stop set again at 1.09000; the next list confirms it");
    EXPECT_EQ(f.sim.positions()[0].sl, 1.09);
    EXPECT_EQ(check(502).repair_tries, 0);
    EXPECT_EQ(check(503).repair_tries, 0);
    // Not due for another 15 s.
    f.advance(14'999);
    const auto n = f.sim.received().size();
    run_stop_guard(*f.engine);
    EXPECT_EQ(f.sim.received().size(), n);
}

TEST_F(StopGuardTest, ThreeRefusedStopsThenAVerifiedClose) {
    open_position(601);
    add_check(601, "strategy_approved", 1.09);
    sim_ea::Faults refuse;
    refuse.reject = true;
    refuse.reject_message = "invalid stops";
    f.sim.set_faults(refuse);
    Polling p(f);
    const std::int64_t gaps[] = {0, 15'000, 60'000};
    for (auto gap : gaps) {
        later(gap);
        run_stop_guard(*f.engine);
    }
    auto c = check(601);
    EXPECT_EQ(c.repair_tries, 3);
    EXPECT_EQ(c.note, "MetaTrader refused the stop (MODIFY invalid stops)");
    EXPECT_EQ(c.repair_next_ms, f.clock->now_ms() + 180'000);
    EXPECT_TRUE(alerts().empty());

    f.sim.set_faults({});
    later(180'000);
    const auto n = f.sim.received().size();
    run_stop_guard(*f.engine);
    EXPECT_EQ(sent_since(n), (std::vector<std::string>{"POSITIONSOPEN|ALL", "CLOSEPARTIAL|601"}));
    c = check(601);
    EXPECT_EQ(c.close_tries, 3);
    EXPECT_EQ(c.note, "closed: its stop couldn't be set");
    auto a = alerts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].code, "UNPROTECTED_CLOSED");
    EXPECT_EQ(a[0].message,
              "Ticket #601 BUY EURUSD was closed: you approved it from a strategy card and its stop loss couldn't be "
              "set after 3 tries, so the app closed it rather than leave it without one.");
    EXPECT_TRUE(f.sim.positions().empty());
    // Done: nothing more is sent for it.
    later(600'000);
    const auto m = f.sim.received().size();
    run_stop_guard(*f.engine);
    EXPECT_EQ(f.sim.received().size(), m);
}

TEST_F(StopGuardTest, RefusedClosesCountToThreeAndAStopFoundOnTheListStopsTheClose) {
    open_position(701);
    add_check(701, "auto", 1.09);
    {
        auto db = f.engine->db.lock();
        auto c = *protection_checks_of(*db, f.login);
        c[0].repair_tries = 3;
        ASSERT_TRUE(save_protection_check(*db, c[0]));
    }
    sim_ea::Faults refuse;
    refuse.reject = true;
    refuse.reject_message = "market closed";
    f.sim.set_faults(refuse);
    Polling p(f);
    const std::int64_t gaps[] = {0, 15'000, 60'000};
    for (int i = 0; i < 3; ++i) {
        later(gaps[i]);
        run_stop_guard(*f.engine);
        EXPECT_EQ(check(701).close_tries, i + 1);
        auto a = alerts();
        if (i < 2) EXPECT_TRUE(a.empty());
        else {
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].code, "UNPROTECTED_CLOSE_FAILED");
            EXPECT_EQ(a[0].message,
                      "Ticket #701 BUY EURUSD has no stop loss and couldn't be closed: MetaTrader refused it 3 times "
                      "(CLOSEPARTIAL market closed). Close it or set its stop in MetaTrader now.");
        }
    }
    EXPECT_EQ(check(701).note, "MetaTrader refused the close (CLOSEPARTIAL market closed)");

    // A position that has its stop again on the list is not closed.
    open_position(702);
    add_check(702, "auto", 1.09);
    {
        auto db = f.engine->db.lock();
        auto rows = *protection_checks_of(*db, f.login);
        for (auto& r : rows)
            if (r.ticket == 702) {
                r.repair_tries = 3;
                ASSERT_TRUE(save_protection_check(*db, r));
            }
    }
    f.sim.set_faults({});
    ASSERT_TRUE(f.sim.handle("@m1|MODIFY|702|1.095|-1").replies.size() == 1);
    const auto n = f.sim.received().size();
    run_stop_guard(*f.engine);
    EXPECT_EQ(sent_since(n), (std::vector<std::string>{"POSITIONSOPEN|ALL"}));
    // The list's reply passed through the reply intake, which ends the check of a position whose
    // stop is back.
    auto db = f.engine->db.lock();
    auto rows = protection_checks_of(*db, f.login);
    ASSERT_TRUE(rows);
    for (const auto& r : *rows) EXPECT_NE(r.ticket, 702);
}

}  // namespace
}  // namespace corvane::engine

namespace corvane::engine {
namespace {

// A close that got no answer may have closed the position: it is marked done and never sent again.
TEST_F(StopGuardTest, ACloseWithoutAnswerIsNeverSentAgain) {
    open_position(801);
    add_check(801, "lead_approved", 1.09);
    {
        auto db = f.engine->db.lock();
        auto rows = *protection_checks_of(*db, f.login);
        rows[0].repair_tries = 3;
        ASSERT_TRUE(save_protection_check(*db, rows[0]));
    }
    f.poll();  // heartbeat
    std::thread guard([&] { run_stop_guard(*f.engine); });
    f.poll_until_taken();  // the list: answered
    std::vector<std::string> held;
    EngineFixture::wait_for([&] { return f.poll(&held); });  // the close: executed, answer lost
    ASSERT_EQ(held.size(), 1u);
    EngineFixture::wait_for([&] {
        f.advance(1'000);
        return f.queued_total() == 0;
    });
    guard.join();
    auto c = check(801);
    EXPECT_EQ(c.close_tries, 3);
    ASSERT_TRUE(c.note);
    EXPECT_EQ(c.note->rfind("the close got no answer (EA received the command but no ACK arrived", 0), 0u) << *c.note;
    auto a = alerts();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].code, "UNPROTECTED_CLOSE_FAILED");
    EXPECT_EQ(a[0].message.rfind("Ticket #801 BUY EURUSD has no stop loss; the app sent a close but no answer came (", 0), 0u);

    later(3'600'000);
    const auto n = f.sim.received().size();
    run_stop_guard(*f.engine);
    EXPECT_EQ(f.sim.received().size(), n);
    int closes = 0;
    for (const auto& line : f.sim.received())
        if (line.rfind("CLOSEPARTIAL", 0) == 0) ++closes;
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace corvane::engine
