#include "agents/exec_quality/order_rows.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

constexpr std::int64_t kNoon = 1'704'067'200'000 + 12 * 3'600'000;  // Monday 12:00 UTC

// A stand-in for the engine's parser, reading just what the order step asks of a reply.
std::optional<OrderReply> read_reply(std::string_view ack) {
    if (ack.starts_with("ERR|")) {
        OrderReply r;
        r.error = true;
        auto rest = ack.substr(4);
        auto bar = rest.find('|');
        r.code = std::string(rest.substr(0, bar));
        if (bar != std::string_view::npos) r.message = std::string(rest.substr(bar + 1));
        return r;
    }
    if (ack.starts_with("OK|")) {
        OrderReply r;
        if (auto at = ack.find("ACCOUNT|"); at != std::string_view::npos) {
            auto v = ack.substr(at + 8);
            r.account = std::string(v.substr(0, v.find('|')));
        }
        return r;
    }
    return std::nullopt;
}

EngineCommand command(std::string state, std::string wire = "BUY|eurusd|0.1", std::optional<std::string> ack = {}) {
    EngineCommand c;
    c.id = "c1";
    c.source = "manual";
    c.wire = std::move(wire);
    c.state = std::move(state);
    c.created_at = kNoon;
    c.dispatched_at = kNoon + 10;
    c.completed_at = kNoon + 250;
    c.ack = std::move(ack);
    return c;
}

TEST(OrderTypeOfWire, Cases) {
    EXPECT_EQ(order_type_of_wire("BUY|EURUSD|0.1"), "market");
    EXPECT_EQ(order_type_of_wire("SELL"), "market");
    EXPECT_EQ(order_type_of_wire("MODIFY|1|1.1|1.2"), "modify");
    EXPECT_EQ(order_type_of_wire("CLOSEALL"), "close_all");
    EXPECT_EQ(order_type_of_wire("CLOSEPARTIAL|55|100000000"), "close");
    EXPECT_EQ(order_type_of_wire("CLOSEPARTIAL|55|0.5"), "partial_close");
    EXPECT_EQ(order_type_of_wire("CLOSEPARTIAL|55"), "partial_close");
    EXPECT_EQ(order_type_of_wire("QUOTE|EURUSD"), "other");
    EXPECT_EQ(order_type_of_wire(""), "other");
}

TEST(IsRequote, Cases) {
    EXPECT_TRUE(is_requote("", "136"));
    EXPECT_FALSE(is_requote("", "10136"));
    EXPECT_TRUE(is_requote("", "err-138/x"));
    EXPECT_TRUE(is_requote("off_quotes", std::nullopt));
    EXPECT_TRUE(is_requote("trade Timeout", std::nullopt));
    EXPECT_FALSE(is_requote("not enough money", "134"));
}

TEST(OrderRowNext, OutcomesReasonsAndLatency) {
    ExecIndex index;
    OrderContext cx;
    cx.index = &index;
    cx.read_reply = read_reply;
    struct Case {
        EngineCommand cmd;
        std::string outcome, reason;
        std::optional<std::int64_t> latency;
    } cases[] = {
        {command("done", "BUY|eurusd|0.1", "OK|ORDER|TICKET|5"), "filled", "", 240},
        {command("done", "BUY|eurusd|0.1", "OK|ORDER|FILL_STATE|PLACED"), "filled", "", std::nullopt},
        {command("placed", "BUY|eurusd|0.1", "OK|ORDER"), "waiting", "", std::nullopt},
        {command("blocked", "BUY|eurusd|0.1", "Trading is halted"), "blocked", "Trading is halted", std::nullopt},
        {command("expired", "BUY|eurusd|0.1", "never picked up"), "never_sent", "never picked up", std::nullopt},
        {command("unknown"), "unknown", "", std::nullopt},
        {command("rejected", "BUY|eurusd|0.1", "ERR|136|Off quotes"), "requote", "Off quotes 136", 240},
        {command("rejected", "BUY|eurusd|0.1", "ERR|134|Not enough money"), "rejected", "Not enough money 134", 240},
        {command("rejected", "BUY|eurusd|0.1", "rejected: off quotes"), "rejected", "rejected: off quotes", 240},
        {command("rejected"), "rejected", "", 240},
        {command("done_late", "BUY|eurusd|0.1", "ERR|4109"), "late", "4109", 240},
        {command("dispatched"), "in_flight", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto row = order_row_next(c.cmd, cx);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->outcome, c.outcome) << c.cmd.state << " " << c.cmd.ack.value_or("-");
        EXPECT_EQ(row->reason, c.reason) << c.cmd.state;
        EXPECT_EQ(row->latency_ms, c.latency) << c.cmd.state << " " << c.cmd.ack.value_or("-");
    }
    // Completion before dispatch: no latency.
    auto backwards = command("done");
    backwards.completed_at = kNoon;
    EXPECT_FALSE(order_row_next(backwards, cx)->latency_ms.has_value());
    // The block reason is cut to 160 characters.
    auto long_block = command("blocked", "BUY|X", std::string(200, 'x'));
    EXPECT_EQ(order_row_next(long_block, cx)->reason.size(), 160u);

    auto market = order_row_next(command("done"), cx);
    EXPECT_EQ(market->order_type, "market");
    EXPECT_EQ(market->symbol, "EURUSD");
    EXPECT_EQ(market->side, "BUY");
    EXPECT_EQ(market->session, "London + New York");
    EXPECT_EQ(market->source_key, "app");
    EXPECT_EQ(market->strategy_key, "not_recorded");
    EXPECT_EQ(market->account_label, "Not recorded");
    auto modify = order_row_next(command("done", "MODIFY|55|1.1|1.2"), cx);
    EXPECT_FALSE(modify->symbol.has_value());
    EXPECT_FALSE(modify->side.has_value());
}

TEST(OrderRowNext, AccountsStrategiesSourcesAndConditions) {
    ExecIndex index;
    index.accounts_by_login["12345"] = {7, 9};
    index.accounts_by_login["555"] = {4};
    index.account_names[4] = {"Demo", "USD"};
    index.proposal_models[80] = "trend portfolio (code)";
    index.intents_by_command["lead1"] = StratIntent{std::nullopt, 80, std::nullopt, 3, false};
    index.intents_by_command["ref1"] = StratIntent{4, std::nullopt, 11, std::nullopt, false};
    index.intents_by_command["none1"] = StratIntent{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};
    records::TradeStrategyLinks links;
    links.ref_kinds[11] = {"rule", "17"};
    links.ref_names[11] = {"Breakout", "v2"};
    links.plan_origins[3] = "ai";
    trade_filter::TradeFilterContext clock;
    OrderContext cx;
    cx.index = &index;
    cx.links = &links;
    cx.clock = &clock;
    cx.read_reply = read_reply;

    // Two accounts with one login and no intent: no account.
    auto shared_login = command("done", "BUY|X", "OK|ORDER|ACCOUNT| 12345 ");
    EXPECT_FALSE(order_row_next(shared_login, cx)->account_id.has_value());
    auto one_login = command("done", "BUY|X", "OK|ORDER|ACCOUNT|555");
    EXPECT_EQ(order_row_next(one_login, cx)->account_label, "Demo");

    auto lead = command("done");
    lead.id = "lead1";
    lead.source = "lead";
    auto row = order_row_next(lead, cx);
    EXPECT_EQ(row->source_key, "portfolio");
    EXPECT_EQ(row->strategy_key, "plan:3");
    EXPECT_EQ(row->strategy_label, "The lead's plan");
    EXPECT_EQ(row->strategy_kind, "plan");

    auto ref = command("done");
    ref.id = "ref1";
    ref.source = "rules";
    row = order_row_next(ref, cx);
    EXPECT_EQ(row->account_id, 4);
    EXPECT_EQ(row->ref_id, 11);
    EXPECT_EQ(row->strategy_key, "rule:17");
    EXPECT_EQ(row->strategy_label, "Breakout");
    EXPECT_EQ(row->strategy_kind, "rule");

    auto none = command("done");
    none.id = "none1";
    none.source = "telegram";
    row = order_row_next(none, cx);
    EXPECT_EQ(row->strategy_key, "none_planned");
    EXPECT_EQ(row->source_key, "other");

    // Conditions: a trend filter keeps the portfolio order; London keeps a 12:00 UTC order.
    cx.conditions.sources = {"trend"};
    cx.conditions.sessions = {"London"};
    EXPECT_TRUE(order_row_next(lead, cx).has_value());
    EXPECT_FALSE(order_row_next(ref, cx).has_value());
    cx.conditions = {};
    cx.conditions.sessions = {"Asia"};
    EXPECT_FALSE(order_row_next(lead, cx).has_value());
    cx.conditions = {};
    cx.conditions.symbols = {"EURUSD"};
    cx.conditions.side = "BUY";
    EXPECT_TRUE(order_row_next(lead, cx).has_value());
    EXPECT_FALSE(order_row_next(command("done", "MODIFY|1"), cx).has_value());
    cx.conditions = {};
    cx.conditions.strategy_kinds = {"rule"};
    EXPECT_TRUE(order_row_next(ref, cx).has_value());
    EXPECT_FALSE(order_row_next(lead, cx).has_value());
    cx.conditions = {};
    cx.conditions.ref_ids = {11};
    EXPECT_TRUE(order_row_next(ref, cx).has_value());
    EXPECT_FALSE(order_row_next(none, cx).has_value());
    cx.conditions = {};
    // Scope: only account 4.
    clock.account_ids = std::vector<std::int64_t>{4};
    EXPECT_TRUE(order_row_next(ref, cx).has_value());
    EXPECT_FALSE(order_row_next(lead, cx).has_value());
    clock.account_ids.reset();
    // Period on the broker clock: the account's own offset, else the current one.
    clock.broker_offset_s = 3600;
    clock.account_offsets = std::map<std::int64_t, std::int64_t>{{4, 0}};
    cx.from_ms = kNoon + 1;
    EXPECT_TRUE(order_row_next(lead, cx).has_value());  // 13:00 on the current offset
    EXPECT_FALSE(order_row_next(ref, cx).has_value());  // 12:00 on account 4's clock
    cx.from_ms.reset();
    cx.to_ms = kNoon + 3'600'000;
    EXPECT_FALSE(order_row_next(lead, cx).has_value());  // the end is exclusive
}

class PhoneReceipts : public records::testing::HistoryDbTest {};

TEST_F(PhoneReceipts, FinishedOnceOnly) {
    run("INSERT INTO phone_trade_receipts (pairing, req_id, kind, payload_hash, status, boot, created_ms, updated_ms) "
        "VALUES ('p', 'r1', 'open', 'h', 'dispatched', 'b', 1, 1)");
    ASSERT_TRUE(finish_phone_trade_receipt(shared(), "p", "r1", {true, false, "Filled"}, 50).has_value());
    EXPECT_EQ(text("SELECT status || ':' || ok || ':' || message || ':' || updated_ms FROM phone_trade_receipts"),
              "done:1:Filled:50");
    ASSERT_TRUE(finish_phone_trade_receipt(shared(), "p", "r1", {false, false, "again"}, 60).has_value());
    EXPECT_EQ(text("SELECT status || ':' || ok || ':' || message || ':' || updated_ms FROM phone_trade_receipts"),
              "done:1:Filled:50");
    ASSERT_TRUE(finish_phone_trade_receipt(shared(), "p", "missing", {false, true, "?"}, 60).has_value());
    run("ALTER TABLE phone_trade_receipts RENAME TO gone");
    EXPECT_FALSE(finish_phone_trade_receipt(shared(), "p", "r1", {false, true, "?"}, 60).has_value());
}

}  // namespace
}  // namespace corvane::exec_quality
