#include "agents/exec_quality/order_journal.hpp"

#include <gtest/gtest.h>

#include "agents/records/record_helpers.hpp"

namespace corvane::exec_quality {
namespace {

TEST(CsvField, GuardAndQuoting) {
    using records::csv_field;
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"-0.5", "-0.5"},
        {"+3", "+3"},
        {"-", "'-"},
        {"\rx", "\"'\rx\""},
        {"-1e5", "-1e5"},
        {"+.5", "+.5"},
        {"-inf", "-inf"},
        {"+Infinity", "+Infinity"},
        {"-NaN", "-NaN"},
        {"+-5", "'+-5"},
        {"-nan(x)", "'-nan(x)"},
        {"-1e", "'-1e"},
        {"-0x10", "'-0x10"},
        {"@a\nb", "\"'@a\nb\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
}

OrderRow order(std::string id, std::int64_t sent) {
    OrderRow o;
    o.command_id = std::move(id);
    o.sent_ms = sent;
    o.source_key = "app";
    o.order_type = "market";
    o.account_label = "Main";
    o.session = "Asia";
    o.strategy_label = "Not recorded";
    o.state = "done";
    o.outcome = "filled";
    return o;
}

TEST(OrderJournalCsv, HeaderOrderAndCells) {
    EXPECT_EQ(order_journal_csv({}), std::string(kOrderJournalHeader) + "\n");
    auto a = order("b", 0);
    a.symbol = "EURUSD";
    a.side = "BUY";
    a.latency_ms = 120;
    a.fill_state = "full";
    a.filled_lots = 1;
    a.remaining_lots = 0.1;
    a.reason = "Off quotes, 136";
    auto b = order("a", 0);  // same millisecond: by command id
    b.order_type = "modify";
    b.source_key = "portfolio";
    b.strategy_label = "=HYPERLINK(\"x\")";
    b.state = "-rejected";  // a state from a reply is guarded too
    auto c = order("c,1", -1000);
    c.source_key = "other";
    EXPECT_EQ(order_journal_csv({a, b, c}),
              std::string(kOrderJournalHeader) +
                  "\n"
                  "\"c,1\",1969-12-31 23:59:59,Other app actions,Market entry,,,Main,Asia,Not recorded,done,filled,,,,,\n"
                  "a,1970-01-01 00:00:00,Trend portfolio,Stop / target change,,,Main,Asia,\"'=HYPERLINK(\"\"x\"\")\","
                  "'-rejected,filled,,,,,\n"
                  "b,1970-01-01 00:00:00,\"You, in the app\",Market entry,EURUSD,BUY,Main,Asia,Not recorded,done,filled,"
                  "120,full,1,0.1,\"Off quotes, 136\"\n");
}

}  // namespace
}  // namespace corvane::exec_quality
