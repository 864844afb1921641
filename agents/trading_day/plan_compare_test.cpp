#include "agents/trading_day/plan_compare.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

const std::int64_t kStart = days_from_civil(2026, 3, 4) * 86'400'000;
const std::int64_t kEnd = kStart + 86'400'000;

std::int64_t at(int h, int m) { return kStart + (h * 60 + m) * 60'000LL; }

DayContext context() {
    DayContext c;
    c.day = "2026-03-04";
    c.start_ms = kStart;
    c.end_ms = kEnd;
    return c;
}

performance::TradeRow trade(std::int64_t id, std::string symbol, std::int64_t open_ms, double net = 0) {
    performance::TradeRow t;
    t.id = id;
    t.ticket = 1000 + id;
    t.symbol = std::move(symbol);
    t.open_ms = open_ms;
    t.close_ms = open_ms + 60'000;
    t.profit = net;
    return t;
}

const ComparisonItem* item(const PlanComparison& c, std::string_view key) {
    for (const auto& i : c.items)
        if (i.key == key) return &i;
    return nullptr;
}

TEST(PlanCompare, SymbolsMatchByPrefixAfterUpperCasing) {
    DayPlanVersion plan;
    plan.id = 7;
    plan.version = 2;
    plan.content.symbols = {"EURUSD"};
    DayTradeInput day;
    day.closed = {trade(1, "eurusd.pro", at(9, 0)), trade(2, "GBPUSD", at(10, 0))};
    const auto c = compare_day_with_plan(plan, day, context(), {}, {});
    const auto* s = item(c, "symbols");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->planned, "EURUSD");
    EXPECT_EQ(s->actual, "1 trade on symbols not in the plan (GBPUSD)");
    EXPECT_EQ(s->within_plan, false);
    EXPECT_EQ(s->ids, std::vector<std::int64_t>{2});
    EXPECT_EQ(c.plan_id, 7);
    EXPECT_EQ(c.plan_version, 2);
    day.closed.pop_back();
    EXPECT_EQ(item(compare_day_with_plan(plan, day, context(), {}, {}), "symbols")->actual,
              "Traded eurusd.pro: all planned");
}

TEST(PlanCompare, SessionsOverMidnightAndWholeDay) {
    DayPlanVersion plan;
    plan.content.sessions = {{22, 6, "Asia"}};
    DayTradeInput day;
    day.closed = {trade(1, "EURUSD", at(5, 59)), trade(2, "EURUSD", at(6, 0)), trade(3, "EURUSD", at(23, 30))};
    auto c = compare_day_with_plan(plan, day, context(), {}, {});
    const auto* s = item(c, "sessions");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->planned, "Asia (22:00-06:00)");
    EXPECT_EQ(s->actual, "1 entry outside the planned hours (at 06:00)");
    EXPECT_EQ(s->ids, std::vector<std::int64_t>{2});
    plan.content.sessions = {{8, 8, ""}};
    c = compare_day_with_plan(plan, day, context(), {}, {});
    EXPECT_EQ(item(c, "sessions")->actual, "3 entries inside the planned hours");
    EXPECT_EQ(item(c, "sessions")->planned, "08:00-08:00");
    EXPECT_EQ(item(c, "sessions")->within_plan, true);
}

TEST(PlanCompare, EmptyDayAgainstAFullPlan) {
    DayPlanVersion plan;
    plan.content.symbols = {"EURUSD"};
    plan.content.sessions = {{8, 12, ""}};
    plan.content.max_trades = 2;
    const auto c = compare_day_with_plan(plan, {}, context(), {}, {});
    ASSERT_EQ(c.items.size(), 3u);
    EXPECT_EQ(c.items[0].actual, "No trades opened");
    EXPECT_EQ(c.items[0].within_plan, true);
    EXPECT_EQ(c.items[1].actual, "No trades opened");
    EXPECT_EQ(c.items[1].within_plan, true);
    EXPECT_EQ(c.items[2].planned, "At most 2 trades");
    EXPECT_EQ(c.items[2].actual, "No trades opened");
    EXPECT_EQ(c.items[2].within_plan, true);
    EXPECT_EQ(c.not_measurable,
              std::vector<std::string>{"No playbooks were picked for the day, so the playbooks used aren't compared."});
    EXPECT_TRUE(c.suggestions.empty());
}

TEST(PlanCompare, RealisedLossAgainstTheLimit) {
    DayPlanVersion plan;
    plan.content.max_loss = 100;
    plan.content.max_trades = 1;
    struct Case {
        std::vector<double> nets;
        const char* actual;
        bool within;
    };
    const Case cases[] = {{{-60, -40}, "Realised -100.00 (open positions not counted)", true},
                          {{-100.01}, "Realised -100.01 (open positions not counted)", false},
                          {{12.5}, "Realised +12.50 (open positions not counted)", true},
                          {{0.1, 0.2, -100.3}, "Realised -100.00 (open positions not counted)", true}};
    for (const auto& k : cases) {
        DayTradeInput day;
        for (std::size_t i = 0; i < k.nets.size(); ++i)
            day.closed.push_back(trade(static_cast<std::int64_t>(i + 1), "EURUSD", at(9, static_cast<int>(i)), k.nets[i]));
        const auto c = compare_day_with_plan(plan, day, context(), {}, {});
        const auto* l = item(c, "max_loss");
        ASSERT_TRUE(l);
        EXPECT_EQ(l->planned, "Stop at a loss of 100.00");
        EXPECT_EQ(l->actual, k.actual);
        EXPECT_EQ(l->within_plan, k.within) << k.actual;
        const auto* most = item(c, "max_trades");
        EXPECT_EQ(most->planned, "At most 1 trade");
        EXPECT_EQ(most->within_plan, k.nets.size() <= 1);
        EXPECT_EQ(most->ids.size(), k.nets.size() - 1);
    }
}

TEST(PlanCompare, PlaybooksChecklistJournalAndOpenEntries) {
    DayPlanVersion plan;
    plan.content.playbooks = {PlaybookRef{20, 2, "Breakout", 2, {}}};
    DayTradeInput day;
    day.closed = {trade(1, "EURUSD", at(9, 0)), trade(2, "EURUSD", at(10, 0)), trade(3, "EURUSD", at(11, 0))};
    journal::TradePlaybookLink newer;  // version 3 of the picked playbook
    newer.playbook_id = 2;
    newer.version = 3;
    newer.name = "Breakout";
    newer.adherence.followed = 2;
    journal::TradePlaybookLink other;
    other.playbook_id = 5;
    other.name = "Fade";
    other.adherence.followed = 1;
    other.adherence.unreviewed = 1;
    day.links = {{1, newer}, {2, other}};
    PositionRow open;
    open.ticket = 9001;
    open.symbol = "USDJPY";
    open.time_ms = at(12, 0);
    open.in_day = true;
    day.positions = {open};
    std::map<std::int64_t, PretradeCheck> checks;
    checks[1].items = {{"stop", "A stop loss on every trade", "yes", ""}, {"spread", "Spread", "fail", ""}};
    checks[9001].items = {{"stop", "A stop loss on every trade", "unknown", ""}};
    std::map<std::int64_t, JournalMark> marks;
    marks[1].reviewed = true;
    marks[3].suggested = 2;

    const auto c = compare_day_with_plan(plan, day, context(), checks, marks);
    const auto* p = item(c, "playbooks");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->planned, "Breakout v2");
    EXPECT_EQ(p->actual, "1 trade reviewed against another playbook (Fade)");
    EXPECT_EQ(p->within_plan, false);
    EXPECT_EQ(p->ids, std::vector<std::int64_t>{2});
    const auto* k = item(c, "checklist");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->actual, "2 of 4 entries went through it; 1 broke a rule");
    EXPECT_EQ(k->ids, std::vector<std::int64_t>{1});
    const auto* j = item(c, "journal");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->planned, "3 trades closed");
    EXPECT_EQ(j->actual, "1 journaled, 1 with the playbook checklist fully answered");
    EXPECT_EQ(j->ids, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(c.not_measurable,
              (std::vector<std::string>{"No symbols were planned, so the symbols traded aren't compared.",
                                        "No sessions were planned, so entry times aren't compared.",
                                        "1 trade is still open: playbooks and the journal come once closed."}));
    EXPECT_EQ(c.suggestions,
              (std::vector<std::string>{
                  "1 closed trade of the day without a playbook assigned yet: assign one to compare it with the plan.",
                  "2 suggested tags are waiting for your confirmation in the journal: they aren't counted here."}));

    day.links.erase(2);
    const auto picked = compare_day_with_plan(plan, day, context(), checks, marks);
    EXPECT_EQ(item(picked, "playbooks")->actual, "1 trade reviewed against a picked playbook");
    EXPECT_EQ(item(picked, "playbooks")->within_plan, true);

    JsonWriter w;
    write_plan_comparison(w, PlanComparison{1, 2, {ComparisonItem{"k", "L", "p", "a", std::nullopt, {4}}}, {"n"}, {}});
    EXPECT_EQ(w.str(), R"({"plan_id":1,"plan_version":2,"items":[{"key":"k","label":"L","planned":"p","actual":"a",)"
                       R"("within_plan":null,"ids":[4]}],"not_measurable":["n"],"suggestions":[]})");
}

}  // namespace
}  // namespace corvane::trading_day
