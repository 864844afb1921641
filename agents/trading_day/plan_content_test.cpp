#include "agents/trading_day/plan_content.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/trading_day/plan_check.hpp"

namespace corvane::trading_day {
namespace {

PlanContent full_plan() {
    PlanContent p;
    p.symbols = {"EURUSD", "XAUUSD"};
    p.sessions = {{8, 12, "London \"open\""}, {13, 0, ""}};
    p.playbooks = {{7, 3, "Breakout", 2, {{"entry", "Wait for\nthe close", true}, {"exit", "Trail", false}}}};
    p.intentions = "Stay patient\n\u00e9t\u00e9";
    p.max_trades = 3;
    p.max_loss = 250.5;
    p.prompts = {{"Sleep?", "Fine"}};
    RadarPlanRef bare{11, "Pullback", 4, "EURUSD", "H1", "2026-01-31 10:00", 1769853600000, std::nullopt, std::nullopt};
    RadarPlanRef full = bare;
    full.candidate_id = 12;
    full.revision_id = 9;
    full.ref = "0123456789abcdef0123456789abcdef";
    p.radar = {bare, full};
    return p;
}

TEST(PlanContentJson, WriterFormAndRoundTrip) {
    const auto p = full_plan();
    const auto text = plan_content_to_json(p);
    EXPECT_EQ(text,
              R"({"symbols":["EURUSD","XAUUSD"],"sessions":[{"from_hour":8,"to_hour":12,"label":"London \"open\""},)"
              R"({"from_hour":13,"to_hour":0,"label":""}],"playbooks":[{"version_id":7,"playbook_id":3,)"
              R"("name":"Breakout","version":2,"rules":[{"group":"entry","text":"Wait for\nthe close","required":true},)"
              R"({"group":"exit","text":"Trail","required":false}]}],"intentions":"Stay patient\n)"
              "\u00e9t\u00e9"
              R"(","max_trades":3,"max_loss":250.5,"prompts":[{"prompt":"Sleep?","answer":"Fine"}],)"
              R"("radar":[{"candidate_id":11,"setup_name":"Pullback","revision":4,"symbol":"EURUSD","timeframe":"H1",)"
              R"("bar_time":"2026-01-31 10:00","observed_ms":1769853600000},{"candidate_id":12,"setup_name":"Pullback",)"
              R"("revision":4,"symbol":"EURUSD","timeframe":"H1","bar_time":"2026-01-31 10:00",)"
              R"("observed_ms":1769853600000,"revision_id":9,"ref":"0123456789abcdef0123456789abcdef"}]})");
    auto back = plan_content_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, p);

    // The empty plan: nulls for the limits, [] for the lists; {} reads as it.
    EXPECT_EQ(plan_content_to_json(PlanContent{}),
              R"({"symbols":[],"sessions":[],"playbooks":[],"intentions":"","max_trades":null,"max_loss":null,)"
              R"("prompts":[],"radar":[]})");
    EXPECT_EQ(plan_content_from_json("{}").value(), PlanContent{});
    PlanContent nan;
    nan.max_loss = std::nan("");
    EXPECT_NE(plan_content_to_json(nan).find(R"("max_loss":null)"), std::string::npos);
}

TEST(PlanContentJson, ReadingRules) {
    // Accepted: nulls as absent, unknown keys anywhere, a session without its label.
    auto ok = plan_content_from_json(
        R"( {"max_trades":null,"max_loss":12,"x":{"a":[1]},"sessions":[{"from_hour":9,"to_hour":17,"y":[]}],)"
        R"("radar":[{"candidate_id":1,"setup_name":"s","revision":0,"symbol":"X","timeframe":"H1","bar_time":"b",)"
        R"("observed_ms":-5,"revision_id":null,"ref":null,"z":3}]} )");
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_FALSE(ok->max_trades.has_value());
    EXPECT_EQ(ok->max_loss, 12.0);
    EXPECT_EQ(ok->sessions.at(0), (SessionPlan{9, 17, ""}));
    EXPECT_FALSE(ok->radar.at(0).ref.has_value());

    for (const char* bad : {
             R"({"max_trades":-1})",
             R"({"max_trades":4294967296})",
             R"({"max_trades":1.5})",
             R"({"sessions":[{"from_hour":9}]})",
             R"({"sessions":[{"from_hour":256,"to_hour":1}]})",
             R"({"sessions":[[9,17,""]]})",  // records are objects
             R"({"symbols":["A"],"symbols":["B"]})",
             R"({"sessions":[{"from_hour":9,"to_hour":17,"to_hour":18}]})",
             R"({} x)",
             R"([])",
             R"({"playbooks":[{"version_id":1,"playbook_id":1,"name":"n","version":1}]})",
             R"({"intentions":null})",
             R"({"max_loss":"5"})",
         })
        EXPECT_FALSE(plan_content_from_json(bad).has_value()) << bad;

    auto input = plan_input_from_json(R"({"playbook_version_ids":[4,4,-2],"max_loss":null,"symbols":["eurusd"]})");
    ASSERT_TRUE(input.has_value()) << input.error().message;
    EXPECT_EQ(input->playbook_version_ids, (std::vector<std::int64_t>{4, 4, -2}));
    EXPECT_FALSE(plan_input_from_json(R"({"playbook_version_ids":[1.5]})").has_value());
    EXPECT_FALSE(plan_input_from_json(R"(["EURUSD"])").has_value());
}

TEST(CleanUserText, Cases) {
    EXPECT_EQ(clean_user_text("\t word\r\n"), "word");
    EXPECT_EQ(clean_user_text("one\ntwo"), "one\ntwo");
    EXPECT_EQ(clean_user_text("  \x01\x7f \t"), "");
    EXPECT_EQ(clean_user_text("a\u0085b\u00a0c"), "ab\u00a0c");  // C1 control dropped, no-break space kept
    EXPECT_EQ(clean_user_text("\u00a0x\u3000"), "x");
}

TEST(RoundCents, HalvesAwayFromZero) {
    EXPECT_EQ(round_cents(0.125), 0.13);
    EXPECT_EQ(round_cents(-0.125), -0.13);
    EXPECT_FALSE(std::signbit(round_cents(-0.001)));
}

PlanInput radar_input(std::vector<RadarPlanRef> radar) {
    PlanInput in;
    in.radar = std::move(radar);
    return in;
}

TEST(CheckPlanContent, NormalisesAndRefusesAtEachBound) {
    PlanInput in;
    in.symbols = {" eurusd ", "", "EURUSD", "stra\u00dfe", "xau.usd"};
    in.sessions = {{0, 24, " \tAsia "}, {13, 0, ""}};
    in.playbook_version_ids = {5, 5, 6};
    in.intentions = "\tfocus\r\n";
    in.max_loss = 100.005;
    in.prompts = {{"Q", "  "}, {" Sleep ", "ok"}};
    auto ok = check_plan_content(in);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ(ok->symbols, (std::vector<std::string>{"EURUSD", "STRASSE", "XAU.USD"}));
    EXPECT_EQ(ok->sessions.at(0).label, "Asia");
    EXPECT_EQ(ok->playbook_version_ids, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(ok->intentions, "focus");
    EXPECT_EQ(ok->max_loss, round_cents(100.005));
    EXPECT_EQ(ok->prompts, (std::vector<PromptAnswer>{{"Sleep", "ok"}}));

    auto refusal = [](PlanInput p) {
        auto r = check_plan_content(std::move(p));
        return r ? std::string("ok") : r.error().message;
    };
    auto with = [](auto&& edit) {
        PlanInput p;
        edit(p);
        return p;
    };
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.symbols = {"EUR/USD"}; })), "\"EUR/USD\" doesn't look like a symbol");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.symbols = {std::string(33, 'A')}; })),
              "\"" + std::string(33, 'A') + "\" doesn't look like a symbol");
    EXPECT_EQ(refusal(with([](PlanInput& p) {
                  for (int i = 0; i < 21; ++i) p.symbols.push_back("S" + std::to_string(i));
              })),
              "up to 20 symbols");
    EXPECT_EQ(refusal(with([](PlanInput& p) {
                  for (int i = 0; i < 20; ++i) p.symbols.push_back("S" + std::to_string(i % 20));
                  p.symbols.push_back("s0");
              })),
              "ok");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.sessions.assign(7, SessionPlan{1, 2, ""}); })), "up to 6 sessions");
    for (auto s : {SessionPlan{24, 1, ""}, SessionPlan{1, 25, ""}, SessionPlan{5, 5, ""}, SessionPlan{0, 0, ""}})
        EXPECT_EQ(refusal(with([&](PlanInput& p) { p.sessions = {s}; })),
                  "a session is from an hour (0-23) to another (1-24), broker time");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.sessions = {{1, 2, std::string(40, 'x')}}; })), "ok");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.sessions = {{1, 2, std::string(41, 'x')}}; })),
              "a session's name is up to 40 characters");
    EXPECT_EQ(refusal(with([](PlanInput& p) {
                  for (int i = 0; i < 11; ++i) p.playbook_version_ids.push_back(i);
              })),
              "up to 10 playbooks");
    // Characters, not bytes.
    std::string long_text;
    for (int i = 0; i < 4000; ++i) long_text += "\u00e9";
    EXPECT_EQ(refusal(with([&](PlanInput& p) { p.intentions = long_text; })), "ok");
    EXPECT_EQ(refusal(with([&](PlanInput& p) { p.intentions = long_text + "x"; })), "the plan is up to 4000 characters");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.max_trades = 1000; })), "ok");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.max_trades = 1001; })), "the most trades is up to 1000");
    for (double bad : std::initializer_list<double>{0.0, -1.0, 1'000'000'000.01, std::nan(""), INFINITY})
        EXPECT_EQ(refusal(with([&](PlanInput& p) { p.max_loss = bad; })), "the most you'd lose is a positive amount")
            << bad;
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.max_loss = 1'000'000'000.0; })), "ok");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.prompts.assign(11, PromptAnswer{"a", "b"}); })),
              "up to 10 preparation answers");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.prompts = {{std::string(201, 'q'), "a"}}; })),
              "a preparation answer is up to 2000 characters");
    EXPECT_EQ(refusal(with([](PlanInput& p) { p.prompts = {{"q", std::string(2001, 'a')}}; })),
              "a preparation answer is up to 2000 characters");

    const RadarPlanRef good{1, "Setup", 1, "EURUSD", "H1", "t", 0, 3, "ABCDEF0123456789abcdef0123456789"};
    EXPECT_EQ(refusal(radar_input({good})), "ok");
    const std::string unreadable = "a Setup Radar reference in the plan isn't readable";
    for (auto edit : std::initializer_list<void (*)(RadarPlanRef&)>{
             [](RadarPlanRef& r) { r.ref = "0123"; },
             [](RadarPlanRef& r) { r.ref = "g123456789abcdef0123456789abcdef"; },
             [](RadarPlanRef& r) { r.revision_id = 0; },
             [](RadarPlanRef& r) { r.candidate_id = 0; },
             [](RadarPlanRef& r) { r.setup_name = std::string(81, 's'); },
             [](RadarPlanRef& r) { r.symbol = std::string(33, 's'); },
             [](RadarPlanRef& r) { r.timeframe = "MINUTE_15"; },
             [](RadarPlanRef& r) { r.bar_time = std::string(33, 't'); },
         }) {
        auto r = good;
        edit(r);
        EXPECT_EQ(refusal(radar_input({r})), unreadable);
    }
    // A repeated candidate is skipped unchecked; 31 distinct ones are too many.
    auto repeat = good;
    repeat.ref = "bad";
    EXPECT_EQ(refusal(radar_input({good, repeat})), "ok");
    std::vector<RadarPlanRef> many;
    for (int i = 1; i <= 31; ++i) {
        auto r = good;
        r.candidate_id = i;
        many.push_back(r);
    }
    EXPECT_EQ(refusal(radar_input(many)), "up to 30 Setup Radar candidates in a plan");
}

TEST(CandidateRef, FirstHalfOfTheLowerCaseDigest) {
    EXPECT_EQ(candidate_ref("a", "bc"), "47490949f7a50d976cb151f70e5e858f");  // SHA-256 of "a|bc"
    EXPECT_EQ(candidate_ref("", ""), "cbe5cfdf7c2118a9c3d78ef1d684f3af");
}

}  // namespace
}  // namespace corvane::trading_day
