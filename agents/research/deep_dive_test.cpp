#include "agents/research/deep_dive.hpp"

#include <gtest/gtest.h>

namespace corvane::research {
namespace {

const std::string kDive =
    R"({"symbol":"EURUSD","summary":"Case.","conviction":2,)"
    R"("intraday":{"bias":"bullish","view":"up"},"swing":{"bias":"neutral","view":"flat"},)"
    R"("position":{"bias":"sideways","view":"range"},"drivers":["ECB"],"macro_context":"m","positioning":"p",)"
    R"("upcoming_events":["CPI on 2026-12-20"],"technical":"t","support":[1.08,1],"resistance":[1.12],)"
    R"("scenarios":[{"if":"breaks 1.12","then":"1.15","probability":60},["holds","1.10",40]],)"
    R"("trade_idea":{"direction":"long","entry":1.1,"stop":1.08,"target":1.15,"probability":55,"rationale":"r"},)"
    R"("invalidation":"a close below 1.08","risks":["Fed"]})";

std::string without(std::string text, const std::string& member) {
    const auto at = text.find(member);
    text.erase(at, member.size());
    return text;
}

TEST(DeepDive, ReadsTheStoredFormAndWritesItBack) {
    auto d = parse_deep_dive(kDive + "\n");
    ASSERT_TRUE(d.has_value()) << d.error().message;
    EXPECT_EQ(d->conviction, 2);
    EXPECT_EQ(d->position.bias, "sideways");  // any word is read
    EXPECT_EQ(d->support, (std::vector<double>{1.08, 1.0}));
    ASSERT_EQ(d->scenarios.size(), 2u);
    EXPECT_EQ(d->scenarios[0].condition, "breaks 1.12");
    EXPECT_EQ(d->scenarios[1].outcome, "1.10");  // array form
    EXPECT_EQ(d->trade_idea.target, 1.15);
    // Written compact in field order; "if"/"then" keep their keys; reads back equal.
    const std::string written = deep_dive_json(*d);
    EXPECT_EQ(written.substr(0, 43), R"({"symbol":"EURUSD","summary":"Case.","convi)");
    EXPECT_NE(written.find(R"({"if":"holds","then":"1.10","probability":40})"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("support":[1.08,1.0])"), std::string::npos) << written;
    EXPECT_EQ(parse_deep_dive(written).value(), *d);

    // An extra key is skipped; a conviction of 7 is read as it stands.
    auto extra = parse_deep_dive(R"({"note":{"x":[1,2]},)" + kDive.substr(1));
    ASSERT_TRUE(extra.has_value());
    std::string seven = kDive;
    seven.replace(seven.find("\"conviction\":2"), 14, "\"conviction\":7");
    EXPECT_EQ(parse_deep_dive(seven)->conviction, 7);
}

TEST(DeepDive, RefusesWhatIsNotOne) {
    struct Case {
        std::string text;
        std::string message;  // contained in the error
    };
    std::string decimal = kDive;
    decimal.replace(decimal.find("\"conviction\":2"), 14, "\"conviction\":2.0");
    std::string quoted = kDive;
    quoted.replace(quoted.find("[1.08,1]"), 8, "[1.08,\"1\"]");
    std::string nulled = kDive;
    nulled.replace(nulled.find("\"technical\":\"t\""), 15, "\"technical\":null");
    const Case cases[] = {
        {decimal, "invalid type: floating point `2.0`"},
        {quoted, "invalid type: string \"1\""},
        {nulled, "invalid type: null"},
        {without(without(kDive, R"("summary":"Case.",)"), R"(,"risks":["Fed"])"), "missing field `summary`"},
        {kDive + " {}", "trailing characters"},
        {R"({"symbol":"A",)" + kDive.substr(1), "duplicate field `symbol`"},
        {R"(["EURUSD","Case.",1])", "expected struct DeepDive with 17 elements"},
        {without(kDive, R"(,"view":"up")"), "missing field `view`"},
        {R"({"trade_idea":["long",1,2]})", "expected struct TradeIdea with 6 elements"},
        {R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded"},
    };
    for (const auto& c : cases) {
        auto r = parse_deep_dive(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
        EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
        EXPECT_FALSE(read_deep_dive(c.text).has_value());
    }
}

}  // namespace
}  // namespace corvane::research
