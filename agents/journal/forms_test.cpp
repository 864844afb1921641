#include "agents/journal/forms.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::journal {
namespace {

TEST(JournalForms, TagsAndOptionListsInOrder) {
    const JournalTag a{3, "setup", "pull\"back", false, true};
    const JournalTag b{9, "mistake", "late", true, false};
    EXPECT_EQ(journal_tag_json(a), R"({"id":3,"kind":"setup","name":"pull\"back","archived":false,"builtin":true})");
    EXPECT_EQ(journal_tags_json({}), "[]");
    EXPECT_EQ(journal_tags_json({a, b}), "[" + journal_tag_json(a) + "," + journal_tag_json(b) + "]");

    JsonWriter w;
    w.begin_object();
    write_tag_options(w, "setups", {a});
    write_playbook_options(w, {{4, "Breakout", true, {{10, 1}, {11, 2}}}, {5, "Empty", false, {}}});
    JournalCategory cat;
    cat.id = 1;
    cat.scope = "trade";
    cat.name = "Session";
    cat.multi = true;
    cat.uses = 7;  // the category's own count is not part of the option form
    cat.values = {{2, 1, "London", 0, false, 5, 6, 3}};
    write_category_options(w, {cat});
    write_strategy_options(w, {{"rule:4", "rule", "Fade", {{8, "v2"}, {7, "v1"}}}});
    w.end_object();
    EXPECT_EQ(w.str(),
              R"({"setups":[)" + journal_tag_json(a) +
                  R"(],"playbooks":[{"id":4,"name":"Breakout","archived":true,"versions":[{"id":10,"version":1},)"
                  R"({"id":11,"version":2}]},{"id":5,"name":"Empty","archived":false,"versions":[]}],)"
                  R"("categories":[{"id":1,"scope":"trade","name":"Session","description":"","multi":true,"position":0,)"
                  R"("archived":false,"created_ms":0,"updated_ms":0,"values":[{"id":2,"category_id":1,"name":"London",)"
                  R"("position":0,"archived":false,"created_ms":5,"updated_ms":6,"uses":3}]}],)"
                  R"("strategies":[{"key":"rule:4","kind":"rule","name":"Fade","versions":[{"ref_id":8,"version_label":"v2"},)"
                  R"({"ref_id":7,"version_label":"v1"}]}]})");
}

TEST(JournalForms, AnalyticsRowIsRecursiveWithNulls) {
    PlaybookAnalyticsRow version;
    version.playbook_id = 4;
    version.version_id = 10;
    version.version = 2;
    version.name = "Breakout v2";
    version.outcome.trades = 1;
    version.outcome.net = std::numeric_limits<double>::quiet_NaN();
    version.most_missed = {{"entry", "wait for the close", true, 2, 3}};
    PlaybookAnalyticsRow row;
    row.playbook_id = 4;
    row.name = "Breakout";
    row.notes = {"few trades"};
    row.versions = {version};

    const std::string outcome0 =
        R"({"trades":0,"wins":0,"losses":0,"breakeven":0,"net":0.0,"win_rate_pct":null,"profit_factor":null,)"
        R"("expectancy":null,"avg_r":null,"trades_with_r":0})";
    const std::string review0 =
        R"({"followed":0,"missed":0,"na":0,"unreviewed":0,"adherence_pct":null,"coverage_pct":null,"complete":0,)"
        R"("compliant":0,"noncompliant":0,"incomplete":0,"not_scorable":0})";
    const std::string inner =
        R"({"playbook_id":4,"version_id":10,"version":2,"name":"Breakout v2","archived":false,"outcome":)"
        R"({"trades":1,"wins":0,"losses":0,"breakeven":0,"net":null,"win_rate_pct":null,"profit_factor":null,)"
        R"("expectancy":null,"avg_r":null,"trades_with_r":0},"review":)" +
        review0 + R"(,"compliant":)" + outcome0 + R"(,"noncompliant":)" + outcome0 +
        R"(,"most_missed":[{"group":"entry","text":"wait for the close","required":true,"missed":2,"answered":3}],)"
        R"("notes":[],"versions":[]})";
    EXPECT_EQ(playbook_analytics_rows_json({row}),
              R"([{"playbook_id":4,"version_id":null,"version":null,"name":"Breakout","archived":false,"outcome":)" +
                  outcome0 + R"(,"review":)" + review0 + R"(,"compliant":)" + outcome0 + R"(,"noncompliant":)" + outcome0 +
                  R"(,"most_missed":[],"notes":["few trades"],"versions":[)" + inner + "]}]");
}

TEST(JournalForms, RuleListForms) {
    using playbooks::PlaybookRuleInput;
    struct Case {
        const char* text;
        std::vector<PlaybookRuleInput> want;
        const char* error;  // prefix of the sentence, nullptr when read
    };
    const std::vector<Case> cases = {
        {"[]", {}, nullptr},
        {R"([{"text":"t","group":"entry","extra":1}])", {{"entry", "t", true}}, nullptr},
        {R"([{"group":"exit","text":"u","required":false},["risk","v"],["review","w",false]])",
         {{"exit", "u", false}, {"risk", "v", true}, {"review", "w", false}}, nullptr},
        {R"([["entry"]])", {}, "invalid length 1, expected struct RuleInput with 3 elements"},
        {R"([[]])", {}, "invalid length 0, expected struct RuleInput with 3 elements"},
        {R"([["a","b",true,4]])", {}, "trailing characters"},
        {R"([{"group":"entry"}])", {}, "missing field `text`"},
        {R"([{"group":"a","group":"b","text":"t"}])", {}, "duplicate field `group`"},
        {R"([{"group":"a","text":"t","required":"yes"}])", {}, "invalid type: string \"yes\", expected a boolean"},
        {R"({"group":"a","text":"t"})", {}, "invalid type: map"},
        {R"(["entry"])", {}, "invalid type: string \"entry\""},
    };
    for (const auto& c : cases) {
        auto got = read_rule_list_text(c.text);
        if (!c.error) {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
            EXPECT_EQ(*got, c.want) << c.text;
            // The value path reads the same (it cannot see a repeated member).
            auto parsed = parse_json(c.text);
            ASSERT_TRUE(parsed.has_value());
            auto again = read_rule_list(*parsed);
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again, c.want);
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error().message.rfind(c.error, 0), 0u) << c.text << ": " << got.error().message;
        }
    }
}

}  // namespace
}  // namespace corvane::journal
