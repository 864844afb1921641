#include "agents/desk/proposals.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"

namespace corvane::desk {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;

class ProposalStoreTest : public records::testing::HistoryDbTest {
protected:
    std::int64_t open_idea(std::int64_t valid_minutes = 30) {
        NewProposal idea{.kind = "open", .symbol = "eurusd", .side = "buy", .sl_points = 200, .tp_points = 400,
                         .confidence = "High", .valid_minutes = valid_minutes, .rationale = "  breakout  "};
        auto id = insert_proposal(shared(), std::nullopt, idea, "lead model", std::nullopt, 1.0, "v1", kNow);
        EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().message);
        return id.value_or(0);
    }
    std::string column(std::int64_t id, const std::string& col) {
        auto g = shared().lock();
        auto st = g->prepare("SELECT quote(" + col + ") FROM proposals WHERE id = ?1");
        EXPECT_TRUE(st.has_value());
        st->bind(1, id);
        EXPECT_TRUE(st->step().value_or(false));
        return st->text(0);
    }
};

TEST(ProposalJson, FortyTwoKeysInOrderWithNullsAndRuleFired) {
    Proposal p;
    p.id = 7;
    p.kind = "open";
    p.risk_pct = 1;
    const std::string text = proposal_json(p);
    EXPECT_TRUE(text.starts_with(R"({"id":7,"created_at":0,"message_id":null,"kind":"open","symbol":"","side":"",)"
                                 R"("ticket":0,"risk_pct":1.0,"sl_points":0,)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"("no_room":null,"plan_note":null,"ev_r":null,"ev_note":null})")) << text;
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->size(), 42u);
    EXPECT_TRUE((*parsed)["rule_fired"].is_null());
    p.rule_fired = false;
    EXPECT_NE(proposal_json(p).find(R"("rule_fired":false,)"), std::string::npos);
}

TEST(ProposalSide, OneBuyTest) {
    for (std::string_view s : {"BUY", "buy", " Buy ", "bUy\t"}) EXPECT_TRUE(is_buy(s)) << s;
    for (std::string_view s : {"SELL", "", "BUYX", "B UY"}) EXPECT_FALSE(is_buy(s)) << s;
    EXPECT_TRUE(is_buy_or_sell(" sell"));
    EXPECT_FALSE(is_buy_or_sell("NONE"));
    EXPECT_TRUE(is_code_model(std::string("trend desk (code) ")));
    EXPECT_FALSE(is_code_model(std::nullopt));
    EXPECT_TRUE(is_code_or_rule_model(std::string("rule: breakout")));
    EXPECT_FALSE(is_code_or_rule_model(std::string("claude")));
}

TEST_F(ProposalStoreTest, InsertNormalisesAndReadsBack) {
    const std::int64_t id = open_idea(1000);
    auto p = load_proposal(shared(), id);
    ASSERT_TRUE(p.has_value() && p->has_value());
    const Proposal& r = **p;
    EXPECT_EQ(r.kind, "open");
    EXPECT_EQ(r.symbol, "EURUSD");
    EXPECT_EQ(r.side, "BUY");
    EXPECT_EQ(r.confidence, "high");
    EXPECT_EQ(r.rationale, "breakout");
    EXPECT_EQ(r.status, "pending");
    EXPECT_EQ(r.risk_pct, 1.0);
    EXPECT_EQ(r.expires_at, kNow + 240 * 60'000);  // valid minutes held to 5-240
    EXPECT_EQ(r.hold_hours, 24);
    EXPECT_FALSE(r.probability.has_value());
    EXPECT_FALSE(r.rule_fired.has_value());
    EXPECT_FALSE(load_proposal(shared(), id + 100)->has_value());

    // rule_fired: any non-zero value reads true.
    run("UPDATE proposals SET rule_fired = 2 WHERE id = " + std::to_string(id));
    EXPECT_EQ((*load_proposal(shared(), id))->rule_fired, std::optional<bool>(true));
    run("UPDATE proposals SET rule_fired = 0 WHERE id = " + std::to_string(id));
    EXPECT_EQ((*load_proposal(shared(), id))->rule_fired, std::optional<bool>(false));
}

TEST_F(ProposalStoreTest, InsertChecks) {
    struct Case {
        NewProposal idea;
        double risk;
        std::string error;  // empty: stored
    };
    const std::vector<Case> cases = {
        {{.kind = "open", .symbol = "EURUSD", .side = "NONE", .sl_points = 10}, 1, "open proposal without BUY/SELL"},
        {{.kind = "open", .symbol = "EURUSD", .side = "SELL", .sl_points = 0}, 1, "open proposal without a stop loss"},
        {{.kind = "close", .symbol = "EURUSD", .ticket = 0}, 0, "invalid proposal"},
        {{.kind = "hold", .symbol = "EURUSD", .ticket = 5}, 0, "invalid proposal"},
        {{.kind = "modify", .symbol = "EURUSD", .ticket = 5}, 0, "modify proposal without a valid stop or target price"},
        {{.kind = "modify", .symbol = "EURUSD", .ticket = 5, .sl_price = -1, .tp_price = 1.2}, 0,
         "modify proposal without a valid stop or target price"},
        {{.kind = "CLOSE", .symbol = "  ", .ticket = 5}, 0, "proposal without symbol"},
        {{.kind = "close", .symbol = "EUR|USD", .ticket = 5}, 0, "'EUR|USD' is not a symbol name"},
        {{.kind = "close", .symbol = "EURUSD\nQUOTE", .ticket = 5}, 0, "'EURUSD\nQUOTE' is not a symbol name"},
        {{.kind = "close", .symbol = std::string(21, 'A'), .ticket = 5}, 0,
         "'" + std::string(21, 'A') + "' is not a symbol name"},
        {{.kind = "modify", .symbol = "xauusd.m", .ticket = 5, .sl_price = 2000.5}, 0, ""},
        {{.kind = "open", .symbol = "US30#", .side = "sell", .sl_points = 50, .tp_points = -5, .probability = 0.99,
          .hold_hours = 9999, .invalidation = "  above 40000  "},
         0, ""},
    };
    for (const Case& c : cases) {
        auto id = insert_proposal(shared(), 3, c.idea, "m", ProposalRule{4, 9}, c.risk, "v", kNow);
        if (!c.error.empty()) {
            ASSERT_FALSE(id.has_value()) << c.error;
            EXPECT_EQ(id.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(id.has_value()) << id.error().message;
        auto p = **load_proposal(shared(), *id);
        if (p.kind == "modify") {
            EXPECT_EQ(p.side, "");
            EXPECT_EQ(p.sl_price, 2000.5);
            EXPECT_EQ(p.risk_pct, 0);
            EXPECT_FALSE(p.hold_hours.has_value());
        } else {
            EXPECT_EQ(p.side, "SELL");
            EXPECT_EQ(p.tp_points, 0);
            EXPECT_EQ(p.risk_pct, 0.5);  // no risk given
            EXPECT_EQ(p.probability, 0.95);
            EXPECT_EQ(p.hold_hours, 720);
            EXPECT_EQ(p.invalidation, "above 40000");
            EXPECT_EQ(p.confidence, "low");
        }
        EXPECT_EQ(p.message_id, 3);
        EXPECT_EQ(column(*id, "rule_version_id"), "9");
    }
}

TEST_F(ProposalStoreTest, ClaimExpiryAndRejection) {
    const std::int64_t id = open_idea(5);
    const std::int64_t expiry = kNow + 5 * 60'000;
    // The claim needs a strictly later expiry; the same row is then swept to expired.
    EXPECT_EQ(claim_proposal(shared(), id, "user", expiry), false);
    EXPECT_EQ(expire_proposals(shared(), expiry), 1);
    EXPECT_EQ((*load_proposal(shared(), id))->status, "expired");
    EXPECT_EQ(reject_pending_proposal(shared(), id, kNow).error().message, "proposal is no longer pending");

    const std::int64_t other = open_idea();
    ASSERT_TRUE(reject_pending_proposal(shared(), other, kNow + 1).has_value());
    auto p = **load_proposal(shared(), other);
    EXPECT_EQ(p.status, "rejected");
    EXPECT_EQ(p.decided_by, "user");
    EXPECT_EQ(p.decided_at, kNow + 1);

    ASSERT_TRUE(set_auto_note(shared(), other, "left for you").has_value());
    auto pending = query_proposals(shared(), std::string("rejected"), 10);
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ(pending->front().auto_note, "left for you");
    EXPECT_EQ(query_proposals(shared(), std::nullopt, 1)->front().id, other);  // newest first
}

TEST_F(ProposalStoreTest, ConcurrentClaimsLetOneThrough) {
    const std::int64_t id = open_idea();
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (claim_proposal(shared(), id, "auto", kNow + 1).value_or(false)) ++won;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ((*load_proposal(shared(), id))->decided_by, "auto");
}

TEST_F(ProposalStoreTest, OutcomeWritesAndStrategyReferenceOnce) {
    const std::int64_t id = open_idea();
    ASSERT_TRUE(claim_proposal(shared(), id, "user", kNow + 1).value());
    ASSERT_TRUE(record_execution_outcome(shared(), id,
                                         {"executed", 0.2, "ticket #55 BUY 0.2 @ 1.1", 10.0, 0.8, 55, std::nullopt})
                    .has_value());
    auto p = **load_proposal(shared(), id);
    EXPECT_EQ(p.status, "executed");
    EXPECT_EQ(p.ticket, 55);
    EXPECT_EQ(p.risk_pct, 0.8);
    EXPECT_EQ(p.slippage_points, 10.0);
    EXPECT_EQ(column(id, "account_id"), "NULL");
    ASSERT_TRUE(record_fill_facts(shared(), id, 1.1, std::nullopt, -2.5).has_value());
    EXPECT_EQ(column(id, "shortfall_points"), "-2.5");

    // A failed outcome keeps the columns it has no value for.
    ASSERT_TRUE(record_execution_outcome(shared(), id, {"failed", std::nullopt, "later", std::nullopt, std::nullopt,
                                                        std::nullopt, 3})
                    .has_value());
    p = **load_proposal(shared(), id);
    EXPECT_EQ(p.risk_pct, 0.8);
    EXPECT_EQ(p.ticket, 55);
    EXPECT_EQ(column(id, "account_id"), "3");

    const std::string sid = std::to_string(id);
    run("UPDATE proposals SET strat_ref_id = 4 WHERE id = " + sid);
    run("UPDATE proposals SET strat_ref_id = 4 WHERE id = " + sid);
    auto g = shared().lock();
    auto again = g->exec("UPDATE proposals SET strat_ref_id = 5 WHERE id = " + sid);
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().message.find("a proposal's strategy reference is set once"), std::string::npos);
}

TEST_F(ProposalStoreTest, StartUpEndsRowsLeftExecuting) {
    const std::int64_t open = open_idea();
    auto close = insert_proposal(shared(), std::nullopt, {.kind = "close", .symbol = "EURUSD", .ticket = 812}, "m",
                                 std::nullopt, 0, "v", kNow);
    const std::int64_t untouched = open_idea();
    ASSERT_TRUE(close.has_value());
    ASSERT_TRUE(claim_proposal(shared(), open, "auto", kNow + 1).value());
    ASSERT_TRUE(claim_proposal(shared(), *close, "user", kNow + 1).value());
    run("INSERT INTO strat_intents (id, created_ms, channel, proposal_id, command_id, symbol, side, state, state_ms) "
        "VALUES ('00000000-0000-4000-8000-000000000001', 1, 'ai', " + std::to_string(open) + ", 'c-77', 'EURUSD', 'BUY', 'submitted', 1)");

    EXPECT_EQ(fail_interrupted_executions(shared(), kNow + 2), 2);
    auto p = **load_proposal(shared(), open);
    EXPECT_EQ(p.status, "failed");
    EXPECT_EQ(p.result, "the app stopped before this order's outcome was recorded; check MetaTrader for an order with "
                        "comment qz-c-77");
    EXPECT_EQ((*load_proposal(shared(), *close))->result,
              "the app stopped before this order's outcome was recorded; check MetaTrader for position #812");
    EXPECT_EQ((*load_proposal(shared(), untouched))->status, "pending");
    EXPECT_EQ(fail_interrupted_executions(shared(), kNow + 3), 0);
}

TEST(PriceDrift, Cases) {
    struct Case {
        std::string side;
        std::optional<double> entry, live;
        std::int64_t sl;
        double point, max;
        std::string want;  // empty: passes
    };
    const std::vector<Case> cases = {
        {"BUY", 1.1, 2.0, 100, 0.0001, 0, ""},  // check off
        {"BUY", std::nullopt, 1.1, 100, 0.0001, 20,
         "the price this idea was made at wasn't recorded, so auto mode can't check how far price has moved since"},
        {"BUY", 1.1, std::nullopt, 100, 0.0001, 20, "no live quote to check how far price has moved since the idea"},
        {"BUY", 1.1, 1.1, 0, 0.0001, 20, "the stop distance isn't known, so the move since the idea can't be measured"},
        {"BUY", 1.1, 1.1020, 100, 0.0001, 20, ""},  // exactly 20%
        {"BUY", 1.1, 1.1021, 100, 0.0001, 20,
         "price has moved 21 points toward the target (a worse entry) since the idea (21% of its 100-point stop; auto "
         "mode allows 20%), so the setup is no longer the one proposed"},
        {"sell", 1.1, 1.1030, 100, 0.0001, 12.5,
         "price has moved 30 points toward the stop since the idea (30% of its 100-point stop; auto mode allows "
         "12.5%), so the setup is no longer the one proposed"},
    };
    for (const Case& c : cases) {
        auto got = price_drift_check(c.side, c.entry, c.live, c.sl, c.point, c.max);
        EXPECT_EQ(got.value_or(""), c.want);
    }
}

TEST_F(ProposalStoreTest, ChatMessage) {
    auto id = insert_chat_message(shared(), "system", "auto mode left 2 ideas", "auto_refusals", std::nullopt, kNow);
    ASSERT_TRUE(id.has_value()) << id.error().message;
    auto g = shared().lock();
    EXPECT_EQ(g->query_text("SELECT provider || '/' || kind FROM chat_messages WHERE id = ?1", *id)->value_or("?"),
              "/auto_refusals");
}

}  // namespace
}  // namespace corvane::desk
