// The engine stops at the worst moments (the old engine is abandoned and a new one is built on the
// same trading.db, as a restarted process would): nothing is executed twice and every row tells the
// truth about what MetaTrader may have done.
#include <gtest/gtest.h>

#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {
namespace {

const cmd::Order kBuy{"EURUSD", Side::Buy, 0.1, 200, 0, 7, std::nullopt};

struct Crash : EngineFixture {
    std::stop_source stop;
    std::future<Outcome> out;

    void queue(const std::string& id) {
        out = std::async(std::launch::async, [this, id] {
            return engine_queue_and_await(*engine, kBuy, "manual", id, std::nullopt, stop.get_token());
        });
        wait_for([&] { return queued_total() == 1; });
    }
    // The old process is gone: its caller stops waiting without writing anything, and a new
    // engine starts on the same file.
    std::shared_ptr<Engine> restart() {
        stop.request_stop();
        (void)out.get();
        auto db = open_trading_db(dir.path());
        EXPECT_TRUE(db);
        return make_engine(std::move(*db), {}, clock, "UTC");
    }
    bool poll_new(Engine& e) {
        auto line = dispatch_next_command(e, login, "", chart, "");
        if (!line) return false;
        for (auto& r : sim.handle(*line).replies) process_ack(e, r);
        return true;
    }
};

TEST(Crash, AfterTheInsertBeforeDispatch) {
    Crash c;
    c.queue("k1");
    auto fresh = c.restart();
    EXPECT_FALSE(c.poll_new(*fresh));
    EXPECT_EQ(c.sim.executed_count("k1"), 0);
    auto db = fresh->db.lock();
    auto row = *command_by_id(*db, "k1");
    EXPECT_EQ(row->state, "expired");
    EXPECT_EQ(row->ack, "APP_RESTARTED: the app stopped before the EA picked it up; never sent");
}

TEST(Crash, AfterDispatchBeforeTheReplyThenTheReplyArrives) {
    Crash c;
    c.queue("k2");
    std::vector<std::string> held;
    ASSERT_TRUE(c.poll(&held));
    ASSERT_EQ(held.size(), 1u);
    auto fresh = c.restart();
    {
        auto db = fresh->db.lock();
        auto row = *command_by_id(*db, "k2");
        EXPECT_EQ(row->state, "unknown");
        EXPECT_EQ(row->ack, "APP_RESTARTED: the EA took it but the app stopped before its reply; check "
                            "MetaTrader (comment qz-k2).");
    }
    EXPECT_FALSE(c.poll_new(*fresh));
    // The EA posts its reply to the restarted app: the row learns the fill.
    process_ack(*fresh, held[0]);
    auto db = fresh->db.lock();
    auto row = *command_by_id(*db, "k2");
    EXPECT_EQ(row->state, "done_late");
    EXPECT_EQ(row->fill_state, "filled");
    EXPECT_EQ(c.sim.executed_count("k2"), 1);
}

TEST(Crash, AfterTheReplyBeforeTheOutcomeWrite) {
    Crash c;
    {
        auto db = c.engine->db.lock();
        ASSERT_TRUE(db->exec("CREATE TRIGGER stop_here BEFORE UPDATE ON commands WHEN NEW.state = 'done' "
                             "BEGIN SELECT RAISE(ABORT, 'process stopped'); END"));
    }
    c.queue("k3");
    ASSERT_TRUE(c.poll());
    auto r = c.out.get();  // the caller got its reply; the row could not record it
    ASSERT_TRUE(r);
    {
        auto db = c.engine->db.lock();
        ASSERT_TRUE(db->exec("DROP TRIGGER stop_here"));
    }
    auto fresh = make_engine(*open_trading_db(c.dir.path()), {}, c.clock, "UTC");
    EXPECT_FALSE(c.poll_new(*fresh));
    auto db = fresh->db.lock();
    EXPECT_EQ((*command_by_id(*db, "k3"))->state, "unknown");
    EXPECT_EQ(c.sim.executed_count("k3"), 1);
}

}  // namespace
}  // namespace corvane::engine
