#include "agents/scorecard/ai_usage.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 20000 * kDay + 5000;

class AiUsageTest : public records::testing::HistoryDbTest {
protected:
    void usage(std::int64_t at, const char* task, const char* provider, const char* model, const char* input,
               const char* cost, int ok, const char* models = "NULL", const char* cache = "NULL") {
        run(fmt::format("INSERT INTO llm_usage (at_ms, task, provider, model, input_tokens, output_tokens, cost_usd, "
                        "ok, ms, models, cache_read) VALUES ({}, '{}', '{}', '{}', {}, 1, {}, {}, 5, {}, {})",
                        at, task, provider, model, input, cost, ok, models, cache));
    }
};

TEST_F(AiUsageTest, EmptyWindowStillCountsSavings) {
    run("INSERT INTO ai_savings (at_ms, kind, n, detail) VALUES (" + std::to_string(kNow - 1) +
        ", 'research_reused', 3, ''), (" + std::to_string(kNow - 40 * kDay) + ", 'research_reused', 5, '')");
    run("INSERT INTO desk_scan_skips (at_ms, mode) VALUES (" + std::to_string(kNow) + ", 'watch'), (" +
        std::to_string(kNow) + ", 'interval'), (" + std::to_string(kNow) + ", 'closed')");
    auto r = ai_usage_report(shared(), 30, kNow);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(ai_usage_json(*r),
              R"({"days":30,"tasks":[],"calls":0,"cost_usd":0.0,"month_estimate_usd":0.0,"active_days":0,"providers":[],)"
              R"("saved":{"news_filtered":0,"code_briefs":0,"companion_answered":0,"scans_skipped":2,"research_reused":3,)"
              R"("briefs_hybrid":0,"briefs_light":0,"news_batched":0,"wakes_settled":1,"watch_lines":0,)"
              R"("comments_in_code":0},"models":[]})");
}

TEST_F(AiUsageTest, TasksModelsAndEstimate) {
    usage(kNow - 1 * kDay, "lead", "anthropic", "big", "100", "0.5", 1,
          R"('[{"model":"big","input_tokens":60,"cost_usd":0.3},{"model":"small","input_tokens":40,"cache_read":7}]')");
    usage(kNow - 2 * kDay, "lead", "anthropic", "small", "10", "0.3", 1, "NULL", "4");
    usage(kNow - 3 * kDay, "Lead", "openai", "gpt", "5", "0.1", 1, "'not json'");
    usage(kNow - 3 * kDay, "news", "openai", "gpt", "NULL", "NULL", 0);
    usage(kNow - 3 * kDay, "news", "openai", "gpt", "NULL", "NULL", 1);
    usage(kNow - 31 * kDay, "lead", "anthropic", "old", "1", "9", 1);
    auto r = ai_usage_report(shared(), 30, kNow);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->tasks.size(), 3u);
    EXPECT_EQ(r->tasks[0].task, "lead");
    EXPECT_EQ(r->tasks[0].calls, 2);
    EXPECT_EQ(r->tasks[0].input_tokens, 110);
    EXPECT_EQ(r->tasks[0].models, (std::vector<std::string>{"small", "big"}));  // 0.3 + 0 vs 0.3: uses decide
    EXPECT_EQ(r->tasks[1].label, "Other");
    EXPECT_EQ(r->tasks[2].task, "news");
    EXPECT_EQ(r->tasks[2].failed, 1);
    EXPECT_EQ(r->tasks[2].unpriced, 1);
    EXPECT_EQ(r->calls, 5);
    EXPECT_DOUBLE_EQ(r->cost_usd, 0.9);
    EXPECT_EQ(r->active_days, 3);
    EXPECT_DOUBLE_EQ(r->month_estimate_usd, 0.9);
    EXPECT_EQ(r->providers, (std::vector<std::string>{"anthropic", "openai"}));
    ASSERT_EQ(r->models.size(), 3u);
    EXPECT_EQ(r->models[0].model, "small");
    EXPECT_EQ(r->models[0].calls, 2);
    EXPECT_EQ(r->models[0].cache_read, 11);
    EXPECT_TRUE(r->models[0].cache_known);
    EXPECT_EQ(r->models[1].model, "big");
    EXPECT_EQ(r->models[1].input_tokens, 60);
    EXPECT_EQ(r->models[2].model, "gpt");
    EXPECT_EQ(r->models[2].calls, 3);
    EXPECT_FALSE(r->models[2].cache_known);

    auto year = ai_usage_report(shared(), 365, kNow);
    ASSERT_TRUE(year);
    EXPECT_DOUBLE_EQ(year->month_estimate_usd, 9.9 / 4 * 1.0);  // 4 active days of 365: one day a month at least
    EXPECT_EQ(task_label("lead.repair"), "Lead trader: asked again after a broken answer");
    EXPECT_EQ(task_label("brief"), "Other");
}

}  // namespace
}  // namespace corvane::scorecard
