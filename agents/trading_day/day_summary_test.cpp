#include "agents/trading_day/day_summary.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace corvane::trading_day {
namespace {

TEST(DaySummary, RequestWithoutAPlan) {
    DayFacts facts;
    facts.context.day = "2026-01-30";
    facts.stats.trades = 2;
    facts.stats.wins = 1;
    facts.stats.losses = 1;
    facts.stats.net = 30;
    facts.stats.largest_win = 50;
    facts.stats.largest_loss = -20;
    facts.stats.by_symbol["EURUSD"] = journal::StatsGroup{2, 1, 1, 30, std::nullopt};
    facts.opened_before = {1};
    TradingDayRow row;
    for (int i = 0; i < 25; ++i) row.notes.push_back({i, i, "trade", fmt::format("note {}", i)});
    row.notes[24].text = std::string(450, 'z');
    const auto r = day_summary_prompt(facts, row);
    EXPECT_EQ(r.system, kDaySummarySystem);
    EXPECT_EQ(r.task, "day.summary");
    EXPECT_EQ(r.timeout, std::chrono::seconds(120));
    EXPECT_EQ(r.max_tokens, 1200u);
    EXPECT_TRUE(r.attachments.empty());
    EXPECT_EQ(to_json(*r.schema),
              R"({"additionalProperties":false,"properties":{"caveats":{"items":{"type":"string"},"type":"array"},)"
              R"("summary":{"type":"string"}},"required":["summary","caveats"],"type":"object"})");
    const std::string notes_start = "[\"[trade] " + std::string(400, 'z') + "\",\"[trade] note 23\",";
    const std::string block = R"({"comparisons":null,"daily_notes":)";
    ASSERT_EQ(r.prompt.rfind("<day>\n" + block + notes_start, 0), 0u) << r.prompt.substr(0, 200);
    EXPECT_NE(r.prompt.find(R"("[trade] note 5"],"day":"2026-01-30","lesson":null,"plan":null,"reflection":null,)"
                            R"("results":{"avg_r":null,"breakeven":0,"by_symbol":[{"net":30.0,"symbol":"EURUSD",)"
                            R"("trades":2}],"closed_trades":2,"largest_loss":-20.0,"largest_win":50.0,"losses":1,)"
                            R"("net":30.0,"opened_before_the_day":1,"still_open":0,"wins":1}})"),
              std::string::npos)
        << r.prompt;
    EXPECT_EQ(r.prompt.find("note 4\""), std::string::npos);  // only the 20 newest
    EXPECT_TRUE(r.prompt.ends_with("}}\n</day>\nAnswer with the JSON only.")) << r.prompt;
}

TEST(DaySummary, PlanBlock) {
    DayFacts facts;
    facts.comparison = PlanComparison{4, 1, {ComparisonItem{"max_loss", "Most realised loss", "p", "a", false, {}}}, {}, {}};
    TradingDayRow row;
    DayPlanView v;
    v.stored.version = 1;
    v.stored.after_trading = "unknown";
    v.stored.content.max_loss = 150;
    v.stored.content.sessions = {{8, 12, "London"}};
    v.stored.content.playbooks = {PlaybookRef{1, 2, "Breakout", 3, {}}};
    v.stored.content.intentions = std::string(1600, 'i');
    row.plans.push_back(v);
    DayReview reopened;
    reopened.reflection = "kept";
    reopened.reopened_ms = 5;
    row.reviews.push_back(reopened);
    const Json b = day_summary_block(facts, row);
    EXPECT_EQ(b["plan"]["max_loss"].dump(), "150.0");
    EXPECT_TRUE(b["plan"]["max_trades"].is_null());
    EXPECT_EQ(b["plan"]["sessions"][0], "London (08:00-12:00)");
    EXPECT_EQ(b["plan"]["playbooks"][0], "Breakout v3");
    EXPECT_EQ(b["plan"]["intentions"].get<std::string>().size(), 1500u);
    EXPECT_EQ(b["reflection"], "kept");
    EXPECT_EQ(to_json(b["comparisons"]),
              R"([{"actual":"a","planned":"p","what":"Most realised loss","within_plan":false}])");
}

}  // namespace
}  // namespace corvane::trading_day
