#include "agents/strategy_page/changes.hpp"

#include <gtest/gtest.h>

#include "agents/strategy_page/attribution.hpp"
#include "agents/strategy_page/evidence.hpp"
#include "agents/strategy_page/rule_records.hpp"

namespace corvane::strategy_page {
namespace {

std::vector<SettingChange> diff(std::string_view a, std::string_view b) {
    std::vector<SettingChange> out;
    Json ja = a.empty() ? Json() : *parse_json(a);
    Json jb = b.empty() ? Json() : *parse_json(b);
    settings_changes(a.empty() ? nullptr : &ja, b.empty() ? nullptr : &jb, "", out);
    return out;
}

TEST(SettingsChanges, PathsKindsAndTexts) {
    struct Case {
        std::string_view a, b;
        std::vector<SettingChange> want;
    };
    const std::string long_text(200, 'x');
    std::vector<Case> cases = {
        {R"({"exits":{"tp_r":1.5}})", R"({"exits":{"tp_r":2}})", {{"exits.tp_r", "1.5", "2"}}},
        {R"({"a":1})", R"({"a":1,"b":"x"})", {{"b", "(not set)", "x"}}},
        {R"({"a":1,"b":true})", R"({"a":1})", {{"b", "true", "(not set)"}}},
        {R"({"a":null})", R"({})", {{"a", "(not set)", "(not set)"}}},
        {R"({"a":null})", R"({"a":null})", {}},
        {R"({"s":[1,2]})", R"({"s":[1,3]})", {{"s[1]", "2", "3"}}},
        {R"({"s":[1,2]})", R"({"s":[1,2,3]})", {{"s", "[1,2]", "[1,2,3]"}}},
        {"[1]", "[2]", {{"[0]", "1", "2"}}},
        {"1", "2", {{"settings", "1", "2"}}},
        {"1", "1.0", {{"settings", "1", "1.0"}}},  // numbers differ by kind
        {R"({"n":5})", R"({"n":5})", {}},
        {R"({"t":["a"]})", R"({"t":["a","b"]})", {{"t", R"(["a"])", R"(["a","b"])"}}},
        {R"({"z":1,"a":{"y":{"k":[0,{"q":1}]}}})", R"({"z":2,"a":{"y":{"k":[0,{"q":2}]}}})",
         {{"a.y.k[1].q", "1", "2"}, {"z", "1", "2"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(diff(c.a, c.b), c.want) << c.a << " -> " << c.b;

    Json text = std::string(200, 'x');
    auto shown = setting_value_text(&text);
    EXPECT_EQ(shown, std::string(159, 'x') + "\u2026");
    Json exact = std::string(160, 'x');
    EXPECT_EQ(setting_value_text(&exact), std::string(160, 'x'));
    // Cut by characters, never inside a UTF-8 sequence.
    std::string accents;
    for (int i = 0; i < 170; ++i) accents += "\u00e9";
    Json wide = accents;
    auto cut = setting_value_text(&wide);
    std::string want;
    for (int i = 0; i < 159; ++i) want += "\u00e9";
    EXPECT_EQ(cut, want + "\u2026");
    EXPECT_EQ(setting_value_text(nullptr), "(not set)");
}

TEST(SettingsChanges, BehaviourChangesIgnoreMarketAndRiskAndParsedKinds) {
    // A parsed 2 and a default filled in code compare equal: no phantom change.
    const Json a = *parse_json(R"({"name":"A","symbol":"EURUSD","risk_pct":1,"exits":{"tp_r":1.5,"max_bars":0}})");
    const Json b = *parse_json(R"({"name":"B","symbol":"GBPUSD","risk_pct":2,"exits":{"tp_r":2,"max_bars":0}})");
    auto changes = behaviour_changes(a, b);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (SettingChange{"exits.tp_r", "1.5", "2.0"}));
    EXPECT_TRUE(behaviour_changes(a, a).empty());
    auto pairs = checklist_line_pairs({{"entry", "  wait for the close  "}, {"risk", "x"}});
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"entry", "wait for the close"}));
    EXPECT_EQ(pairs[1].second, "x");
}

TEST(EvidencePieces, CountNounLadderAndNextStep) {
    EXPECT_EQ(count_noun(1, "walk-forward"), "1 walk-forward");
    EXPECT_EQ(count_noun(0, "walk-forward"), "0 walk-forwards");
    EXPECT_EQ(count_noun(3, "walk-forward"), "3 walk-forwards");
    EXPECT_EQ(evidence_check("other", true, "").label, "Unknown");

    auto checks = [](std::vector<bool> done) {
        const char* kinds[] = {"backtest", "walk_forward", "criteria", "holdout", "shadow"};
        std::vector<EvidenceCheck> out;
        for (std::size_t i = 0; i < done.size(); ++i) out.push_back(evidence_check(kinds[i], done[i], "d"));
        return out;
    };
    struct Case {
        std::int64_t version;
        std::vector<bool> done;
        std::optional<std::string> stage;
        std::optional<std::int64_t> link;
        std::optional<std::string> next_label;
        std::optional<std::int64_t> next_wf;
    };
    std::vector<Case> cases = {
        {1, {false, false, false, false, false}, std::nullopt, std::nullopt, "Open in the Backtester", std::nullopt},
        {1, {true, true, false, false, false}, std::nullopt, 9, "Set the criteria", std::nullopt},
        {1, {true, true, true, false, false}, std::nullopt, 9, "Open the holdout", 9},
        {1, {true, true, true, false, false}, std::nullopt, std::nullopt, "Open the walk-forward", std::nullopt},
        {1, {true, true, true, true, false}, std::nullopt, std::nullopt, "Start a shadow", std::nullopt},
        {1, {true, true, true, true, true}, "shadow", std::nullopt, "Open the deployment steps", std::nullopt},
        {1, {true, true, true, true, true}, std::nullopt, std::nullopt, "Open the deployment steps", std::nullopt},
        {1, {true, true, true, true, true}, "live", std::nullopt, std::nullopt, std::nullopt},
        {1, {true, true, true, true, true}, "limited_live", std::nullopt, std::nullopt, std::nullopt},
        {0, {true, true, false, false, false}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {0, {true, true, true, true, false}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {0, {true, true, true, true, true}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = assemble_evidence(c.version, 3, "v1", "rule_version:1", c.stage, checks(c.done), c.link);
        EXPECT_EQ(e.next ? std::optional<std::string>(e.next->label) : std::nullopt, c.next_label);
        if (e.next) {
            EXPECT_EQ(e.next->walk_forward_id, c.next_wf);
        }
        EXPECT_EQ(e.total, 5u);
        EXPECT_EQ(e.complete, e.done == 5);
    }
    auto none = assemble_evidence(1, 3, "v1", "k", std::nullopt, checks({false, false, false, false, false}), {});
    EXPECT_EQ(none.stage_label, "Not tracked");
    EXPECT_EQ(none.done, 0u);
    EXPECT_EQ(none.next->text,
              "Test this exact version on past prices with realistic costs. It opens with the settings loaded; you pick "
              "the data and press Run.");
    EXPECT_EQ(assemble_evidence(1, 3, "v1", "k", "limited_live", {}, {}).stage_label, "Limited live");

    WfGroup g{{9, 7, 5}, {{9, false, false}, {7, true, false}, {5, true, true}}};
    auto wf = walk_forward_checks(&g);
    EXPECT_EQ(wf.walk_forward.detail, "3 walk-forwards saved (newest: walk-forward #9).");
    EXPECT_EQ(wf.holdout.detail, "The final holdout of walk-forward #5 was looked at.");
    EXPECT_TRUE(wf.holdout.done);
    g.tests[2].viewed = false;
    wf = walk_forward_checks(&g);
    EXPECT_EQ(wf.holdout.detail, "Walk-forward #7 kept a final holdout back; it hasn't been looked at yet.");
    EXPECT_EQ(wf.holdout_link, 7);
    WfGroup none_kept{{4}, {{4, false, false}}};
    EXPECT_EQ(walk_forward_checks(&none_kept).holdout.detail, "None of its walk-forwards kept a final holdout back.");
    EXPECT_EQ(walk_forward_checks(&none_kept).walk_forward.detail, "1 walk-forward saved (newest: walk-forward #4).");
    EXPECT_EQ(walk_forward_checks(nullptr).walk_forward.detail, "No saved walk-forward of this behaviour yet.");
    EXPECT_EQ(walk_forward_checks(nullptr).holdout.detail, "Needs a walk-forward that keeps a final holdout back.");

    EXPECT_EQ(utc_day_text(1709251200000), "2024-03-01");
    EXPECT_EQ(utc_day_text(-1), "1969-12-31");
    EXPECT_EQ(utc_day_text(std::numeric_limits<std::int64_t>::max()), "");
    EXPECT_EQ(config_fingerprint("[1]"), std::nullopt);
    EXPECT_EQ(config_fingerprint("{"), std::nullopt);
    EXPECT_EQ(config_fingerprint("{}")->size(), 64u);
}

TEST(VersionOrder, WholeNumbersFirstThenBytesAsOneTotalOrder) {
    auto order = [](std::vector<std::string> ids) {
        std::vector<AttributedVersion> v;
        for (auto& id : ids) v.push_back(AttributedVersion{id, "", {}, 0, 0, 0, 0, 0, std::nullopt});
        sort_versions_newest_first(v);
        std::vector<std::string> out;
        for (auto& e : v) out.push_back(e.version_id);
        return out;
    };
    EXPECT_EQ(order({"9", "10"}), (std::vector<std::string>{"10", "9"}));
    EXPECT_EQ(order({"1.10", "1.9"}), (std::vector<std::string>{"1.9", "1.10"}));
    // The mixed set that has no order under number-or-bytes comparison.
    EXPECT_EQ(order({"1a", "10", "9"}), (std::vector<std::string>{"10", "9", "1a"}));
    EXPECT_EQ(order({"010", "10", "-3", "abc", "+7", "99999999999999999999"}),
              (std::vector<std::string>{"010", "10", "+7", "-3", "abc", "99999999999999999999"}));
    EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_decimal_i64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_decimal_i64("+"), std::nullopt);
    EXPECT_EQ(parse_decimal_i64(""), std::nullopt);
    EXPECT_EQ(rule_model_label("  Breakout  "), "rule: Breakout (code)");
}

}  // namespace
}  // namespace corvane::strategy_page
