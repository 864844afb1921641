// Proposal execution against the real engine and its checked order path, with the simulated
// terminal answering in-process, on a real history.db: what was sent (the terminal's log) and what
// the proposal, the entry intent and the managed trade hold afterwards.
#include <future>

#include <gtest/gtest.h>

#include "agents/desk/managed_trades.hpp"
#include "agents/desk/proposals.hpp"
#include "agents/records/test_db.hpp"
#include "app/desk/execute.hpp"
#include "core/text/text.hpp"
#include "engine/state/engine.hpp"
#include "engine/test_support/engine_fixture.hpp"
#include "engine/test_support/polling.hpp"

namespace corvane::desk {
namespace {

class DeskExecution : public records::testing::HistoryDbTest {
protected:
    std::int64_t open(std::string side = "BUY", std::int64_t sl = 200) {
        NewProposal idea;
        idea.kind = "open";
        idea.symbol = "EURUSD";
        idea.side = side;
        idea.sl_points = sl;
        idea.tp_points = 400;
        idea.valid_minutes = 60;
        auto id = insert_proposal(shared(), std::nullopt, idea, "lead", std::nullopt, 1, "v", f.clock->now_ms());
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    std::int64_t on_ticket(std::string kind, std::int64_t ticket, double sl_price = 0) {
        NewProposal idea;
        idea.kind = kind;
        idea.symbol = "EURUSD";
        idea.ticket = ticket;
        idea.sl_price = sl_price;
        idea.valid_minutes = 60;
        auto id = insert_proposal(shared(), std::nullopt, idea, "lead", std::nullopt, 0, "v", f.clock->now_ms());
        EXPECT_TRUE(id.has_value());
        return id.value_or(0);
    }
    Result<Proposal> execute(std::int64_t id, std::string decider = "user") {
        return execute_proposal(shared(), *f.engine, settings::DeskSettings{}, id, decider);
    }
    std::vector<std::string> trade_lines() {
        std::vector<std::string> out;
        for (const auto& t : f.sim.executed()) out.push_back(t.wire.substr(0, t.wire.find('|')));
        return out;
    }
    std::string query(const std::string& sql) {
        auto g = shared().lock();
        return g->query_text(sql).value_or(std::nullopt).value_or("NULL");
    }

    engine::EngineFixture f;
};

TEST_F(DeskExecution, FilledOpenLeavesItsOutcomeIntentAndManagedTrade) {
    engine::Polling polling(f);
    const std::int64_t id = open();
    run("UPDATE proposals SET entry_price = 1.1000 WHERE id = " + std::to_string(id));
    auto p = execute(id);
    ASSERT_TRUE(p.has_value()) << p.error().message;
    EXPECT_EQ(p->status, "executed") << p->result.value_or("");
    EXPECT_EQ(p->decided_by, "user");
    ASSERT_TRUE(p->lots.has_value());
    EXPECT_GT(*p->lots, 0);
    EXPECT_GE(p->ticket, 1);
    EXPECT_EQ(p->slippage_points, 0.0);  // filled at the ask it expected
    EXPECT_EQ(p->result, "ticket #" + std::to_string(p->ticket) + " BUY " + text::number_text(*p->lots) + " @ 1.1002 "
                                                                                                           "(slippage "
                                                                                                           "+0.0 pts)");
    ASSERT_EQ(trade_lines(), (std::vector<std::string>{"BUY"}));
    const auto sent = f.sim.positions().back();
    EXPECT_EQ(sent.magic, 20261105);
    EXPECT_TRUE(sent.comment.starts_with("qz-")) << sent.comment;
    // Fill against the price when the idea was made: 20 points worse.
    EXPECT_EQ(query("SELECT shortfall_points || '/' || fill_price FROM proposals WHERE id = " + std::to_string(id)),
              "20.0/1.1002");
    // 1 R from the fill and the stop distance.
    EXPECT_NEAR(managed_initial_risk(shared(), p->ticket).value_or(0), 0.0020, 1e-9);
    EXPECT_EQ(query("SELECT initial_sl FROM managed_trades WHERE ticket = " + std::to_string(p->ticket)), "1.0982");
    EXPECT_EQ(query("SELECT state || ' ' || ticket || ' ' || command_id FROM strat_intents WHERE proposal_id = " +
                    std::to_string(id)),
              "filled " + std::to_string(p->ticket) + " " + sent.comment.substr(3));

    // A second execution gets the claim sentence and sends nothing.
    auto again = execute(id, "phone");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "proposal is no longer pending (expired or already decided)");
    EXPECT_EQ(trade_lines().size(), 1u);
}

TEST_F(DeskExecution, TwoExecutionsAtOnceSendOneOrder) {
    engine::Polling polling(f);
    const std::int64_t id = open();
    run("UPDATE proposals SET entry_price = 1.1002 WHERE id = " + std::to_string(id));  // auto mode's drift check
    auto a = std::async(std::launch::async, [&] { return execute(id, "user"); });
    auto b = std::async(std::launch::async, [&] { return execute(id, "auto"); });
    auto ra = a.get(), rb = b.get();
    EXPECT_NE(ra.has_value(), rb.has_value());
    const auto& lost = ra ? rb : ra;
    EXPECT_EQ(lost.error().message, "proposal is no longer pending (expired or already decided)");
    EXPECT_EQ(trade_lines(), (std::vector<std::string>{"BUY"}));
}

TEST_F(DeskExecution, CloseWholeAndPartAndModify) {
    engine::Polling polling(f);
    f.sim.add_position({.ticket = 777, .symbol = "EURUSD", .type = "BUY", .lots = 1.0, .price = 1.09, .sl = 1.08,
                        .tp = 1.12, .magic = 20261105, .comment = "", .time_s = 1});
    const std::int64_t part = on_ticket("close", 777);
    run("UPDATE proposals SET plan_lots = 0.3 WHERE id = " + std::to_string(part));
    auto r = execute(part);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->result, "reduced #777 by 0.3 lots");
    EXPECT_NEAR(f.sim.positions().back().lots, 0.7, 1e-9);

    r = execute(on_ticket("modify", 777, 1.085));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->status, "executed");
    EXPECT_EQ(r->result, "#777 SL 1.085 TP 1.12");  // the target kept

    r = execute(on_ticket("close", 777));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->result, "closed #777");
    EXPECT_TRUE(f.sim.positions().empty());
    EXPECT_EQ(trade_lines(), (std::vector<std::string>{"CLOSEPARTIAL", "MODIFY", "CLOSEPARTIAL"}));
    EXPECT_NE(f.sim.executed().back().wire.find("|1000000000"), std::string::npos) << f.sim.executed().back().wire;

    // A close of a position that isn't there fails with the terminal's words.
    r = execute(on_ticket("close", 778));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, "failed");
    EXPECT_EQ(r->result, "CLOSEPARTIAL position not found");
}

TEST_F(DeskExecution, FaultsEndAsThePartSays) {
    engine::Polling polling(f);
    struct Case {
        sim_ea::Faults faults;
        std::string status;
        std::string result_start;
        bool lots;
    };
    sim_ea::Faults reject, partial, placed;
    reject.reject = true;
    partial.partial_fill = true;
    placed.placed_then_filled = true;
    const std::vector<Case> cases = {
        {reject, "failed", "ORDER not enough money", false},
        {partial, "executed", "ticket #", true},
        {placed, "executed", "MetaTrader accepted order #", false},
    };
    for (const Case& c : cases) {
        f.sim.set_faults(c.faults);
        auto r = execute(open());
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->status, c.status) << r->result.value_or("");
        EXPECT_TRUE(r->result.value_or("").starts_with(c.result_start)) << r->result.value_or("");
        EXPECT_EQ(r->lots.has_value(), c.lots);
        if (c.faults.partial_fill) {
            EXPECT_NE(r->result->find(" (filled " + text::number_text(*r->lots) + " of "), std::string::npos) << *r->result;
            EXPECT_TRUE(r->result->ends_with(" lots; the rest is not sent)")) << *r->result;
            EXPECT_EQ(f.sim.positions().back().lots, *r->lots);
        }
        if (c.faults.placed_then_filled) {
            EXPECT_GE(r->ticket, 1);
            EXPECT_FALSE(managed_initial_risk(shared(), r->ticket).has_value());
        }
    }
}

TEST_F(DeskExecution, RefusalsBeforeAnythingIsSent) {
    engine::Polling polling(f);
    // A stored lower-case side is still a buy; a side that is neither never goes.
    std::int64_t id = open("SELL");
    run("UPDATE proposals SET side = 'hold' WHERE id = " + std::to_string(id));
    auto r = execute(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result, "open proposal without BUY/SELL");

    // Auto mode re-checks how far price moved since the idea; the trader's approval does not.
    id = open();
    run("UPDATE proposals SET entry_price = 1.0950 WHERE id = " + std::to_string(id));
    r = execute(id, "auto");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, "failed");
    EXPECT_TRUE(r->result->starts_with("not sent: price has moved 520 points toward the target")) << *r->result;

    // Planned lots below the broker's minimum.
    id = open();
    run("UPDATE proposals SET plan_lots = 0.005 WHERE id = " + std::to_string(id));
    r = execute(id);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result, "the planned 0.005 lots are below the broker's minimum of 0.01 lots");
    EXPECT_TRUE(trade_lines().empty());
    EXPECT_EQ(query("SELECT group_concat(state || ':' || detail, ';') FROM strat_intents WHERE state <> 'refused'"),
              "NULL");
}

}  // namespace
}  // namespace corvane::desk
