#include <gtest/gtest.h>

#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

TEST(WireLines, EveryKindEncodesToItsLine) {
    const std::string X = "19b2c3d4e5f001";
    struct Case {
        EngineCommand cmd;
        std::string line;
    };
    const Case cases[] = {
        {cmd::Account{}, "ACCOUNT"},
        {cmd::Positions{std::nullopt, Scope::All}, "POSITIONS|ALL"},
        {cmd::Positions{"EURUSD", Scope::Open}, "POSITIONSOPEN|EURUSD"},
        {cmd::Positions{"EURUSD", Scope::Pending}, "POSITIONSPENDING|EURUSD"},
        {cmd::Quote{"EURUSD"}, "QUOTE|EURUSD"},
        {cmd::Bars{"EURUSD", "H1", 500, 0}, "BARS|EURUSD|H1|500"},
        {cmd::Bars{"EURUSD", "M1", 500, 1000}, "BARS|EURUSD|M1|500|1000"},
        {cmd::Snapshot{"EURUSD", {}}, "SNAPSHOT|EURUSD"},
        {cmd::Snapshot{"EURUSD", cmd::OrderProbe{Side::Sell, 0.25, 150}},
         "SNAPSHOT|EURUSD|ORDER|SELL|0.25|150"},
        {cmd::Snapshot{"*", cmd::ModifyProbe{77, 1.123456}}, "SNAPSHOT|*|MODIFY|77|1.12346"},
        {cmd::History{std::nullopt, 90}, "HISTORY|90|ALL"},
        {cmd::Symbols{500, 500}, "SYMBOLS|500|500"},
        {cmd::Ticks{"XAUUSD", 1, 2}, "TICKS|XAUUSD|1|2"},
        {cmd::Unticks{}, "UNTICKS|ALL"},
        {cmd::CloseAll{std::nullopt, Scope::Open, 0, 0, 0}, "CLOSEALL|ALL|OPEN|0|0|0|" + X},
        {cmd::Modify{5, 1.2345, std::nullopt}, "MODIFY|5|1.2345|-1"},
        {cmd::Modify{5, std::nullopt, 1.3}, "MODIFY|5|-1|1.3"},
        {cmd::Modify{-9, 0.0, 0.0}, "MODIFY|-9|0|0"},
        {cmd::ClosePartial{42, 1e9}, "CLOSEPARTIAL|42|1000000000"},
        {cmd::Order{"EURUSD", Side::Buy, 0.1, 200, 300, 20261104, std::nullopt},
         "BUY|EURUSD|0.1|200|300|20261104|qz-" + X},
        {cmd::Order{"EU\"R@U|S\tD", Side::Sell, 2, 0, 0, -1, " a|b@c\"d\t "},
         "SELL|EURUSD|2|0|0|-1|abcd"},
        {cmd::Order{"EURUSD", Side::Buy, 1, 1, 1, 1, "\"|@ \t"}, "BUY|EURUSD|1|1|1|1|"},
        {cmd::Order{"EURUSD", Side::Buy, 1, 1, 1, 1, std::string(40, 'c')},
         "BUY|EURUSD|1|1|1|1|" + std::string(31, 'c')},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_command(c.cmd, X), c.line);
    EXPECT_TRUE(is_trade_kind(cases[14].cmd));
    EXPECT_FALSE(is_trade_kind(cases[0].cmd));
}

TEST(WireLines, NumbersTextAndCuts) {
    EXPECT_EQ(format_wire_number(0.1), "0.1");
    EXPECT_EQ(format_wire_number(2), "2");
    EXPECT_EQ(format_wire_number(1.234567), "1.23457");
    EXPECT_EQ(format_wire_number(1e9), "1000000000");
    EXPECT_EQ(format_wire_number(0.000001), "0");
    EXPECT_EQ(format_wire_number(-0.000001), "-0");  // as the rule reads: "-0." loses its "."
    EXPECT_EQ(format_wire_number(-1.5), "-1.5");
    // Non-ASCII letters stay; C1 controls and the three reserved characters go.
    EXPECT_EQ(clean_wire_text("\xC2\xA0 Gr\xC3\xBC\xC3\x9F\xC2\x85|e \xE2\x80\x83"), "Gr\xC3\xBC\xC3\x9F" "e");
    // A 40-character comment of two-byte letters is cut to 31 characters, not 31 bytes.
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\xC3\xA4";
    auto line = encode_command(cmd::Order{"X", Side::Buy, 1, 0, 0, 0, umlauts}, "id");
    EXPECT_EQ(line, "BUY|X|1|0|0|0|" + umlauts.substr(0, 62));
    EXPECT_EQ(cut_chars("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
}

struct ParseCase {
    const char* payload;
    const char* error;  // nullptr: parses
};

TEST(ReplyParser, Refusals) {
    const ParseCase cases[] = {
        {"", "empty payload"},
        {"   \n", "empty payload"},
        {"OK", "payload has no kind/code"},
        {"ERR", "payload has no kind/code"},
        {"ok|PONG", "payload must start with OK or ERR, got `ok`"},
        {"MAYBE|X", "payload must start with OK or ERR, got `MAYBE`"},
        {"hello", "payload must start with OK or ERR, got `hello`"},
    };
    for (const auto& c : cases) {
        auto r = parse_reply(c.payload);
        ASSERT_TRUE(std::holds_alternative<ReplyError>(r)) << c.payload;
        EXPECT_EQ(std::get<ReplyError>(r).text(), c.error);
    }
}

Reply parsed(std::string_view p) {
    auto r = parse_reply(p);
    EXPECT_TRUE(std::holds_alternative<Reply>(r)) << p;
    return std::holds_alternative<Reply>(r) ? std::get<Reply>(r) : Reply{};
}

TEST(ReplyParser, Grammar) {
    auto r = parsed(" OK|PONG\n");
    EXPECT_EQ(r.kind, "PONG");
    EXPECT_TRUE(r.fields.empty());
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.raw, "OK|PONG");

    r = parsed("OK|TICKET|42");
    EXPECT_EQ(r.kind, "ORDER");
    EXPECT_EQ(r.fields.at("TICKET"), "42");
    r = parsed("ERR|TICKET|x");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.kind, "TICKET");
    EXPECT_EQ(r.detail, "x");

    r = parsed("ERR|E1|No money");
    EXPECT_EQ(r.detail, "No money");
    r = parsed("ERR|E1|CODE|7");
    EXPECT_EQ(r.detail, std::nullopt);
    EXPECT_EQ(r.fields.at("CODE"), "7");
    r = parsed("ERR|E1|No money|CODE|7");
    EXPECT_EQ(r.detail, "No money");
    EXPECT_EQ(r.fields.at("CODE"), "7");
    r = parsed("ERR|ORDER|no money|LAST_ERROR|134");
    EXPECT_EQ(r.detail, "no money");
    EXPECT_EQ(r.fields.at("LAST_ERROR"), "134");

    r = parsed("OK|QUOTE|BID|1.1|ASK");
    EXPECT_EQ(r.fields.at("BID"), "1.1");
    EXPECT_EQ(r.fields.at("ASK"), "");
    r = parsed("  OK|QUOTE|BID|1.1|ASK|1.2  ");
    EXPECT_EQ(r.fields.at("ASK"), "1.2");
    r = parsed("OK|QUOTE|BID|1.1|");
    EXPECT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields.at(""), "");

    r = parsed("OK|SNAPSHOT|ACCOUNT|7|POSITIONS|COUNT|2|QUOTE|POINT|0.01|REC|TICKET|5|REC|TICKET|6|SYMBOL|X");
    EXPECT_EQ(r.fields, (FieldMap{{"ACCOUNT", "7"}, {"POSITIONS.COUNT", "2"}, {"QUOTE.POINT", "0.01"}}));
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0], (FieldMap{{"TICKET", "5"}}));
    EXPECT_EQ(r.records[1], (FieldMap{{"TICKET", "6"}, {"SYMBOL", "X"}}));
    // Dotted keys parse the same with or without sections.
    r = parsed("OK|SNAPSHOT|EQUITY|100|QUOTE.BID|1.1|REC|TICKET|7|QUOTE|q");
    EXPECT_EQ(r.fields.at("QUOTE.BID"), "1.1");
    EXPECT_EQ(r.records[0], (FieldMap{{"TICKET", "7"}, {"QUOTE", "q"}}));
    // Only in snapshots are section words markers.
    r = parsed("OK|X|QUOTE|1");
    EXPECT_EQ(r.fields.at("QUOTE"), "1");

    r = parsed("OK|X|A|1|A|2");
    EXPECT_EQ(r.fields.at("A"), "2");
    r = parsed("OK|X|REQ_ID|r1|REQ_ID|r2");
    EXPECT_EQ(r.req_id, "r2");
    EXPECT_FALSE(r.fields.contains("REQ_ID"));
    r = parsed("OK|X||v");
    EXPECT_EQ(r.fields.at(""), "v");
    // Markers as values are ordinary text; blanks inside tokens are kept.
    r = parsed("OK|X|K|REC| B | 1 ");
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.fields.at(" B "), " 1");
}

TEST(ReplyParser, Readers) {
    FieldMap m{{"a", "+12"}, {"b", "-1"}, {"c", "1.0"}, {"d", " 1"}, {"e", "18446744073709551616"},
               {"f", "18446744073709551615"}, {"g", "-9223372036854775808"}, {"h", "+"},
               {"i", "1e3"}, {"j", "inf"}, {"k", "1,5"}, {"l", ""}};
    EXPECT_EQ(field_u64(m, "a"), 12u);
    EXPECT_EQ(field_u64(m, "b"), std::nullopt);
    EXPECT_EQ(field_u64(m, "c"), std::nullopt);
    EXPECT_EQ(field_u64(m, "d"), std::nullopt);
    EXPECT_EQ(field_u64(m, "e"), std::nullopt);
    EXPECT_EQ(field_u64(m, "f"), 18446744073709551615ull);
    EXPECT_EQ(field_u64(m, "h"), std::nullopt);
    EXPECT_EQ(field_u64(m, "missing"), std::nullopt);
    EXPECT_EQ(field_i64(m, "b"), -1);
    EXPECT_EQ(field_i64(m, "g"), INT64_MIN);
    EXPECT_EQ(field_i64(m, "f"), std::nullopt);
    EXPECT_EQ(field_f64(m, "i"), 1000.0);
    EXPECT_EQ(field_f64(m, "a"), 12.0);
    EXPECT_TRUE(std::isinf(*field_f64(m, "j")));
    EXPECT_EQ(field_f64(m, "k"), std::nullopt);
    EXPECT_EQ(field_f64(m, "l"), std::nullopt);
    EXPECT_EQ(field_f64(m, "d"), std::nullopt);
}

TEST(ReplyParser, JsonKeepsKeyOrder) {
    auto r = parsed("ERR|E1|no \"money\"|REQ_ID|x1|Z|1|A|2|REC|K|v|REC");
    EXPECT_EQ(reply_json_text(r),
              R"({"status":"err","kind":"E1","detail":"no \"money\"","req_id":"x1",)"
              R"("fields":{"A":"2","Z":"1"},"records":[{"K":"v"},{}],)"
              R"("raw":"ERR|E1|no \"money\"|REQ_ID|x1|Z|1|A|2|REC|K|v|REC"})");
}

}  // namespace
}  // namespace corvane::engine
