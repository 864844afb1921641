#include <gtest/gtest.h>

#include "core/log/log.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/protection.hpp"
#include "engine/status/status.hpp"
#include "engine/test_support/polling.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {
namespace {

const cmd::Order kBuy{"EURUSD", Side::Buy, 0.1, 200, 300, 20261104, std::nullopt};

TEST(Queue, QueryRoundTripLeavesNoRowAndNoEvent) {
    EngineFixture f;
    auto out = f.send_async(cmd::Quote{"EURUSD"});
    f.poll_until_taken();
    auto r = out.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, "QUOTE");
    EXPECT_EQ(r->fields.at("BID"), "1.1");
    EXPECT_TRUE(f.drain().empty());
    auto db = f.engine->db.lock();
    EXPECT_EQ(**db->query_int("SELECT COUNT(*) FROM commands"), 0);
}

TEST(Queue, OfflineQueryIsRefusedAtOnceButSendQueuesAndExpires) {
    EngineFixture f;
    auto r = engine_request(*f.engine, cmd::Quote{"EURUSD"}, "test");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "EA is offline");
    EXPECT_EQ(queued_count(*f.engine), 0u);

    auto out = f.send_async(cmd::Quote{"EURUSD"});
    EXPECT_EQ(queued_count(*f.engine), 1u);
    f.advance(29'999);
    EXPECT_EQ(out.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    f.advance(1);
    auto res = out.get();
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().message, "command expired before the EA picked it up");
    EXPECT_EQ(queued_count(*f.engine), 0u);
}

TEST(Queue, OrderIsDoneWithItsFillAndEvents) {
    EngineFixture f;
    auto out = f.send_async(kBuy, "manual", "18bcfe56800005");
    EXPECT_EQ(f.row("18bcfe56800005")->state, "queued");
    f.poll_until_taken();
    auto r = out.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, "ORDER");
    auto row = f.row("18bcfe56800005");
    EXPECT_EQ(row->wire, "BUY|EURUSD|0.1|200|300|20261104|qz-18bcfe56800005");
    EXPECT_EQ(row->state, "done");
    EXPECT_EQ(row->fill_state, "filled");
    EXPECT_EQ(row->filled_lots, 0.1);
    EXPECT_EQ(row->remaining_lots, 0.0);
    EXPECT_TRUE(row->ticket);
    EXPECT_TRUE(row->dispatched_at);
    EXPECT_EQ(row->ack, r->raw);
    EXPECT_EQ(f.command_states(f.drain()), (std::vector<std::string>{"queued", "done"}));
    EXPECT_EQ(f.sim.executed_count("18bcfe56800005"), 1);
    EXPECT_EQ(f.sim.positions().back().comment, "qz-18bcfe56800005");
}

TEST(Queue, RejectedPartialAndPlacedOrders) {
    EngineFixture f;
    f.sim.set_faults({.reject = true});
    auto out = f.send_async(kBuy, "manual", "a1");
    f.poll_until_taken();
    auto r = out.get();
    ASSERT_TRUE(r);  // an ERR reply is a reply, not an error
    EXPECT_FALSE(r->ok());
    EXPECT_EQ(f.row("a1")->state, "rejected");
    EXPECT_EQ(f.row("a1")->ack, "ERR|ORDER|not enough money|LAST_ERROR|134|REQ_ID|a1");
    EXPECT_EQ(f.row("a1")->fill_state, std::nullopt);

    f.sim.set_faults({.partial_fill = true});
    out = f.send_async(cmd::Order{"EURUSD", Side::Sell, 0.3, 100, 0, 1, std::nullopt}, "manual", "a2");
    f.poll_until_taken();
    ASSERT_TRUE(out.get());
    auto row = f.row("a2");
    EXPECT_EQ(row->state, "done");
    EXPECT_EQ(row->fill_state, "partial");
    EXPECT_DOUBLE_EQ(*row->filled_lots, 0.15);
    EXPECT_DOUBLE_EQ(*row->remaining_lots, 0.15);

    f.sim.set_faults({.placed_then_filled = true});
    out = f.send_async(kBuy, "manual", "a3");
    f.poll_until_taken();
    ASSERT_TRUE(out.get());
    row = f.row("a3");
    EXPECT_EQ(row->state, "placed");
    EXPECT_EQ(row->fill_state, "placed");
    EXPECT_EQ(row->filled_lots, 0.0);
    EXPECT_EQ(row->ticket, f.sim.positions().back().ticket);
    EXPECT_EQ(f.command_states(f.drain()),
              (std::vector<std::string>{"queued", "rejected", "queued", "done", "queued", "placed"}));
}

TEST(Queue, NeverTakenExpiresAndTakenWithoutReplyIsUnknownThenLateRepliesSettle) {
    EngineFixture f;
    auto out = f.send_async(kBuy, "manual", "e1");
    f.advance(30'000);
    auto r = out.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "command expired before the EA picked it up");
    EXPECT_EQ(f.row("e1")->state, "expired");
    EXPECT_FALSE(f.poll());  // too old: never handed out afterwards
    EXPECT_EQ(f.sim.executed_count("e1"), 0);

    f.sim.set_faults({.no_reply = true});
    out = f.send_async(kBuy, "manual", "u1");
    f.advance(9'900);
    f.poll_until_taken();
    f.advance(20'099);
    EXPECT_EQ(out.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    f.advance(1);
    r = out.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "EA received the command but no ACK arrived; check positions (comment qz-u1)");
    EXPECT_EQ(f.row("u1")->state, "unknown");
    f.drain();

    // The reply turns up after all: done_late with the fill; a duplicate changes nothing.
    const auto pos = f.sim.positions().back();
    const std::string late = "OK|TICKET|" + std::to_string(pos.ticket) +
                             "|FILL_STATE|FILLED|LOTS|0.1|PRICE|1.1002|REQ_ID|u1";
    process_ack(*f.engine, late);
    auto row = f.row("u1");
    EXPECT_EQ(row->state, "done_late");
    EXPECT_EQ(row->ack, late);
    EXPECT_EQ(row->ticket, pos.ticket);
    process_ack(*f.engine, late);
    EXPECT_EQ(f.row("u1")->state, "done_late");
    EXPECT_EQ(f.command_states(f.drain()), (std::vector<std::string>{"done_late"}));

    // Taken without a reply: the row waits as unknown.
    auto taken_unanswered = [&](const std::string& id) {
        auto waiting = f.send_async(kBuy, "manual", id);
        f.poll_until_taken();
        f.advance(30'000);
        ASSERT_FALSE(waiting.get());
        ASSERT_EQ(f.row(id)->state, "unknown");
    };
    // A late refusal.
    taken_unanswered("x1");
    process_ack(*f.engine, "ERR|ORDER|market closed|REQ_ID|x1");
    EXPECT_EQ(f.row("x1")->state, "rejected_late");
    EXPECT_EQ(f.row("x1")->fill_state, std::nullopt);
    // A late placed reply leaves the row placed.
    taken_unanswered("p1");
    process_ack(*f.engine, "OK|TICKET|77|FILL_STATE|PLACED|REQ_ID|p1");
    EXPECT_EQ(f.row("p1")->state, "placed");
    EXPECT_EQ(f.row("p1")->ticket, 77);
}

// The Expert Advisor claims to have filled an order the engine never handed it (expired before the
// pick-up) and one the risk manager refused: both rows stay as they are, an error names each, and
// no stop check follows the claimed tickets.
TEST(Queue, ReplyToACommandNeverSentOrRefusedChangesNothing) {
    EngineFixture f;
    auto out = f.send_async(kBuy, "manual", "e1");
    f.advance(30'000);
    ASSERT_FALSE(out.get());
    {
        Polling p(f);
        auto limits = engine_risk_limits(*f.engine);
        limits.max_lots = 0.05;
        engine_set_risk_limits(*f.engine, limits);
        ASSERT_FALSE(engine_request_checked(*f.engine, kBuy, "manual", std::string("b1")));
        limits.max_lots = 1.0;
        engine_set_risk_limits(*f.engine, limits);
        ASSERT_TRUE(engine_request_checked(*f.engine, kBuy, "manual", std::string("ok1")));
    }
    ASSERT_EQ(f.row("e1")->state, "expired");
    ASSERT_EQ(f.row("b1")->state, "blocked");
    const auto e1_before = *f.row("e1");
    const auto b1_before = *f.row("b1");
    const auto checks_before = load_protection_checks(*f.engine).size();
    const auto trades_before = today_state(*f.engine)->trades_today;
    f.drain();

    corvane::log::Capture capture;
    process_ack(*f.engine, "OK|TICKET|777|FILL_STATE|FILLED|LOTS|0.1|FILLED_LOTS|0.1|REQ_ID|e1");
    process_ack(*f.engine, "OK|TICKET|778|FILL_STATE|FILLED|LOTS|0.1|FILLED_LOTS|0.1|REQ_ID|b1");
    for (const auto& [id, before] : {std::pair{"e1", e1_before}, std::pair{"b1", b1_before}}) {
        auto row = f.row(id);
        EXPECT_EQ(row->state, before.state) << id;
        EXPECT_EQ(row->ack, before.ack) << id;
        EXPECT_EQ(row->ticket, std::nullopt) << id;
        EXPECT_EQ(row->completed_at, before.completed_at) << id;
    }
    EXPECT_EQ(load_protection_checks(*f.engine).size(), checks_before);
    EXPECT_EQ(today_state(*f.engine)->trades_today, trades_before);
    EXPECT_TRUE(f.drain().empty());
    EXPECT_TRUE(capture.contains("command e1 which is expired")) << capture.text();
    EXPECT_TRUE(capture.contains("command b1 which is blocked")) << capture.text();
    for (const auto& line : capture.lines()) {
        if (line.message.find("which is") != std::string::npos) {
            EXPECT_EQ(line.level, corvane::log::Level::Error);
        }
    }
}

TEST(Queue, PickUpLimitSkipsOldCommandsForGood) {
    EngineFixture f;
    auto first = f.send_async(cmd::Quote{"EURUSD"}, "test", "q0");
    f.advance(4'000);
    auto second = f.send_async(cmd::Quote{"EURUSD"}, "test", "q4");
    f.advance(6'000);  // first is exactly 10 s old: still in time
    auto line = dispatch_next_command(*f.engine, f.login, "", f.chart, "");
    EXPECT_EQ(line, "@q0|QUOTE|EURUSD");
    process_ack(*f.engine, *f.sim.execute(*line));
    ASSERT_TRUE(first.get());

    auto third = f.send_async(cmd::Quote{"XAUUSD"}, "test", "q10");
    f.advance(10'500);  // q4 is 16.5 s old, q10 10.5 s: both skipped
    EXPECT_FALSE(dispatch_next_command(*f.engine, f.login, "", f.chart, ""));
    f.advance(20'000);
    EXPECT_FALSE(second.get());
    EXPECT_FALSE(third.get());
}

TEST(Queue, AnotherAccountWakesTheCallerAndTheRowExpires) {
    EngineFixture f;
    engine_set_account(*f.engine, std::string("10001"));
    auto out = f.send_async(kBuy, "manual", "c1");
    engine_set_account(*f.engine, std::string("456"));
    f.login = "456";
    EXPECT_FALSE(f.poll());
    auto r = out.get();  // woken at once, no clock move
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, errc::kAccountChanged);
    auto row = f.row("c1");
    EXPECT_EQ(row->state, "expired");
    EXPECT_EQ(row->ack,
              "ACCOUNT_CHANGED: another MetaTrader account was connected before the EA picked it up; "
              "never sent to either account");
    EXPECT_EQ(f.sim.executed_count("c1"), 0);
}

TEST(Queue, DatabaseFailuresNeverSendATrade) {
    EngineFixture f;
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(db->exec("CREATE TRIGGER no_insert BEFORE INSERT ON commands WHEN NEW.id = 'i1' "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                             "CREATE TRIGGER no_dispatch BEFORE UPDATE ON commands "
                             "WHEN NEW.state = 'dispatched' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    }
    auto r = engine_queue_and_await(*f.engine, kBuy, "manual", std::string("i1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "database error: disk full");
    EXPECT_EQ(queued_count(*f.engine), 0u);

    // The "dispatched" row can't be written: the order is not handed out and ends expired.
    auto out = f.send_async(kBuy, "manual", "d1");
    EXPECT_FALSE(f.poll());
    EXPECT_EQ(f.sim.executed_count("d1"), 0);
    f.advance(30'000);
    r = out.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, errc::kExpired);
    EXPECT_EQ(f.row("d1")->state, "expired");
}

TEST(Queue, RepeatedIdIsRefusedAndAbandonedEntriesArePruned) {
    EngineFixture f;
    std::stop_source stop;
    auto first = std::async(std::launch::async, [&] {
        return engine_queue_and_await(*f.engine, kBuy, "manual", std::string("dup"), std::nullopt,
                                      stop.get_token());
    });
    EngineFixture::wait_for([&] { return f.queued_total() == 1; });
    auto again = engine_queue_and_await(*f.engine, kBuy, "manual", std::string("dup"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, errc::kDuplicateId);

    // The caller goes away; the entry stays until it is older than the whole wait.
    stop.request_stop();
    ASSERT_FALSE(first.get());
    EXPECT_EQ(f.queued_total(), 1u);
    f.advance(30'001);
    EXPECT_FALSE(f.poll());
    EXPECT_EQ(f.queued_total(), 0u);
    EXPECT_EQ(f.row("dup")->state, "expired");
}

TEST(Queue, UnsolicitedRepliesTicksAndGarbage) {
    EngineFixture f;
    process_ack(*f.engine, "OK|TICK|SYMBOL|EURUSD|BID|1.1|ASK|x");
    process_ack(*f.engine, "hello");
    engine_set_account(*f.engine, std::string("123"));
    process_ack(*f.engine, "OK|NOTE|ACCOUNT|456|TEXT|hi");
    process_ack(*f.engine, "OK|NOTE|ACCOUNT|123|TEXT|hi");
    auto evs = f.drain();
    ASSERT_EQ(evs.size(), 2u);
    auto& tick = std::get<TickEvent>(evs[0]);
    EXPECT_EQ(tick.symbol, "EURUSD");
    EXPECT_EQ(tick.bid, 1.1);
    EXPECT_EQ(tick.ask, std::nullopt);
    EXPECT_EQ(tick.time, std::nullopt);
    EXPECT_EQ(engine_event_json(evs[0]),
              R"({"type":"tick","symbol":"EURUSD","bid":1.1,"ask":null,"time":null})");
    EXPECT_EQ(std::get<UnsolicitedEvent>(evs[1]).ack.fields.at("TEXT"), "hi");
}

TEST(Queue, CommandIds) {
    EXPECT_EQ(format_command_id(1'700'000'000'000, 5), "18bcfe56800005");
    EXPECT_EQ(format_command_id(-5, 0), "0000");
    EngineFixture f;
    f.engine->command_counter = 4095;
    auto a = new_command_id(*f.engine);
    auto b = new_command_id(*f.engine);
    EXPECT_EQ(a.substr(a.size() - 3), "fff");
    EXPECT_EQ(b.substr(b.size() - 3), "000");
    EXPECT_EQ(a.substr(0, a.size() - 3), b.substr(0, b.size() - 3));
}

}  // namespace
}  // namespace corvane::engine
