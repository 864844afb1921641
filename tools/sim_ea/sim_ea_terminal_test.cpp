// The simulated Expert Advisor against the literal lines of the line rules (known answers for both
// sides), and its fault switches.
#include <gtest/gtest.h>

#include "engine/wire/reply.hpp"
#include "engine/wire/snapshot.hpp"
#include "tools/sim_ea/sim_ea_lines.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::sim_ea {
namespace {

engine::Reply parsed(const std::string& line) {
    auto r = engine::parse_reply(line);
    EXPECT_TRUE(std::holds_alternative<engine::Reply>(r)) << line;
    return std::holds_alternative<engine::Reply>(r) ? std::get<engine::Reply>(r) : engine::Reply{};
}

TEST(SimEaLines, OwnReaderAndWriter) {
    EXPECT_EQ(split_dispatch("@18bcfe56800005|QUOTE|EURUSD"),
              std::make_pair(std::string("18bcfe56800005"), std::string("QUOTE|EURUSD")));
    EXPECT_FALSE(split_dispatch("QUOTE|EURUSD"));
    EXPECT_FALSE(split_dispatch("@|QUOTE"));
    EXPECT_EQ(split_fields("BUY|EURUSD|0.1|200|300|20261104|"),
              (std::vector<std::string>{"BUY", "EURUSD", "0.1", "200", "300", "20261104", ""}));
    EXPECT_EQ(num(0.00001), "0.00001");
    EXPECT_EQ(num(1e9), "1000000000");
    EXPECT_EQ(ReplyWriter::err("ORDER", "no money").field("LAST_ERROR", "134").done("x"),
              "ERR|ORDER|no money|LAST_ERROR|134|REQ_ID|x");
    EXPECT_EQ(ReplyWriter::order_ok(77).field("FILL_STATE", "FILLED").done_unsolicited(),
              "OK|TICKET|77|FILL_STATE|FILLED");
}

TEST(SimEa, AnswersEveryKindInTheEnginesGrammar) {
    SimTerminal sim;
    sim.set_time_s(1'780'000'000);
    struct Case {
        const char* line;
        const char* kind;
        bool ok;
    };
    const Case cases[] = {
        {"@a|ACCOUNT", "ACCOUNT", true},
        {"@b|POSITIONS|ALL", "POSITIONS", true},
        {"@c|QUOTE|EURUSD", "QUOTE", true},
        {"@d|QUOTE|NOPE", "SYMBOL_NOT_FOUND", false},
        {"@e|BARS|EURUSD|H1|3", "BARS", true},
        {"@f|BARS|EURUSD|H2|3", "BAD_TIMEFRAME", false},
        {"@g|SNAPSHOT|EURUSD|ORDER|BUY|0.1|200", "SNAPSHOT", true},
        {"@h|HISTORY|90|ALL", "HISTORY", true},
        {"@i|SYMBOLS|0|500", "SYMBOLS", true},
        {"@j|TICKS|EURUSD|1|2", "TICKS", true},
        {"@k|UNTICKS|ALL", "UNTICKS", true},
        {"@l|BUY|EURUSD|0.1|200|300|20261104|qz-l", "ORDER", true},
        {"@m|MODIFY|999|1.2|-1", "MODIFY", false},
        {"@n|CLOSEALL|ALL|OPEN|0|0|0|n", "CLOSEALL", true},
        {"@o|WHAT", "BAD_COMMAND", false},
    };
    for (const auto& c : cases) {
        auto reply = sim.execute(c.line);
        ASSERT_TRUE(reply) << c.line;
        auto r = parsed(*reply);
        EXPECT_EQ(r.kind, c.kind) << *reply;
        EXPECT_EQ(r.ok(), c.ok) << *reply;
        EXPECT_EQ(r.req_id, std::string(c.line).substr(1, 1)) << *reply;
    }
    // The order filled, then CLOSEALL closed it, and history shows the closing deal.
    EXPECT_TRUE(sim.positions().empty());
    auto hist = parsed(*sim.execute("@p|HISTORY|1|ALL"));
    ASSERT_EQ(hist.records.size(), 1u);
    EXPECT_EQ(hist.records[0].at("TYPE"), "BUY");
    EXPECT_EQ(sim.executed().size(), 2u);
}

TEST(SimEa, SnapshotIsCompleteAndMeasuredForTheEngine) {
    SimTerminal sim;
    ASSERT_TRUE(sim.execute("@a|BUY|EURUSD|0.5|150|0|1|qz-a"));
    ASSERT_TRUE(sim.execute("@b|SELL|XAUUSD|1|0|0|1|qz-b"));
    auto r = parsed(*sim.execute("@c|SNAPSHOT|EURUSD|ORDER|SELL|0.2|100"));
    auto snap = engine::parse_snapshot_reply(r);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->account, "10001");
    EXPECT_EQ(snap->incomplete, std::nullopt);
    ASSERT_TRUE(snap->spec);
    EXPECT_EQ(snap->spec->point, 0.00001);
    ASSERT_EQ(snap->rows.size(), 2u);
    EXPECT_EQ(snap->rows[0].risk_status, engine::RiskStatus::Ok);
    EXPECT_NEAR(*snap->rows[0].risk, 75.0, 1e-6);  // 150 points of 0.00001 at 1 per tick, 0.5 lots
    EXPECT_EQ(snap->rows[1].risk_status, engine::RiskStatus::NoStop);
    ASSERT_TRUE(snap->order_measure);
    EXPECT_EQ(snap->order_measure->status, engine::RiskStatus::Ok);
    EXPECT_NEAR(*snap->order_measure->risk, 20.0, 1e-6);
    // A stop-change probe on "*" finds the position's symbol.
    auto ticket = sim.positions()[0].ticket;
    auto m = parsed(*sim.execute("@d|SNAPSHOT|*|MODIFY|" + std::to_string(ticket) + "|1.09"));
    auto ms = engine::parse_snapshot_reply(m);
    ASSERT_TRUE(ms && ms->modify_measure);
    EXPECT_EQ(ms->modify_measure->target, "FOUND");
    EXPECT_EQ(ms->modify_measure->status, engine::RiskStatus::Ok);
}

TEST(SimEa, FaultSwitches) {
    SimTerminal sim;
    sim.set_faults({.reject = true});
    auto r = parsed(*sim.execute("@a|BUY|EURUSD|0.1|0|0|1|c"));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.detail, "not enough money");
    EXPECT_EQ(sim.executed_count("a"), 0);

    sim.set_faults({.partial_fill = true});
    r = parsed(*sim.execute("@b|BUY|EURUSD|0.3|0|0|1|c"));
    EXPECT_EQ(r.fields.at("FILL_STATE"), "PARTIAL");
    EXPECT_EQ(r.fields.at("FILLED_LOTS"), "0.15");

    sim.set_faults({.placed_then_filled = true});
    r = parsed(*sim.execute("@c|SELL|EURUSD|0.2|0|0|1|c"));
    EXPECT_EQ(r.fields.at("FILL_STATE"), "PLACED");
    EXPECT_EQ(sim.positions().back().type, "SELL_LIMIT");
    sim.fill_working_orders();
    EXPECT_EQ(sim.positions().back().type, "SELL");

    sim.set_faults({.duplicate_reply = true, .wrong_account = true});
    auto resp = sim.handle("@d|ACCOUNT");
    ASSERT_EQ(resp.replies.size(), 2u);
    EXPECT_EQ(parsed(resp.replies[0]).fields.at("ACCOUNT"), "100019");

    sim.set_faults({.reply_delay_ms = 40000, .no_reply = false, .disconnect = true});
    resp = sim.handle("@e|BUY|EURUSD|0.1|0|0|1|c");
    EXPECT_TRUE(resp.disconnect);
    EXPECT_EQ(resp.delay_ms, 40000);
    EXPECT_EQ(sim.executed_count("e"), 1);

    sim.set_faults({.no_reply = true});
    EXPECT_TRUE(sim.handle("@f|QUOTE|EURUSD").replies.empty());
    sim.set_faults({.malformed_reply = true});
    EXPECT_TRUE(std::holds_alternative<engine::ReplyError>(
        engine::parse_reply(sim.handle("@g|QUOTE|EURUSD").replies.at(0))));
    EXPECT_EQ(sim.tick_line("EURUSD").rfind("OK|TICK|SYMBOL|EURUSD|BID|1.1|ASK|1.1002|TIME|", 0), 0u);
}

}  // namespace
}  // namespace corvane::sim_ea

namespace corvane::sim_ea {
namespace {

TEST(SimTerminal, ScriptedBidPathAndBrokerClock) {
    SimTerminal sim;
    sim.set_time_s(1'800'000'000);
    auto sc = read_scenario(R"({"quotes":{"EURUSD":{"bids":[1.2, 1.2004, 0]}},"clock_offset_s":7320})");
    ASSERT_TRUE(sc) << sc.error().message;
    sim.set_scenario(*sc);
    auto quote = [&](const char* id) {
        auto r = engine::parse_reply(sim.handle(std::string("@") + id + "|QUOTE|EURUSD").replies.at(0));
        return std::get<engine::Reply>(r).fields;
    };
    auto f = quote("a");
    EXPECT_EQ(f.at("BID"), "1.2");
    EXPECT_EQ(f.at("TIME"), "2027.01.15 10:02:00");  // MetaTrader time text on the broker clock
    EXPECT_NEAR(std::stod(f.at("ASK")) - 1.2, 0.0002, 1e-12);
    EXPECT_EQ(quote("b").at("BID"), "1.2004");
    EXPECT_EQ(quote("c").at("BID"), "0");
    EXPECT_EQ(quote("d").at("BID"), "0");  // the last bid repeats
    // The same scenario again keeps the path's place; a changed path starts again.
    sim.set_scenario(*sc);
    EXPECT_EQ(quote("e").at("BID"), "0");
    sim.set_scenario(*read_scenario(R"({"quotes":{"EURUSD":{"bids":[1.3]}}})"));
    EXPECT_EQ(quote("f").at("BID"), "1.3");
    EXPECT_EQ(quote("g").at("TIME"), "2027.01.15 08:00:00");
}

}  // namespace
}  // namespace corvane::sim_ea
