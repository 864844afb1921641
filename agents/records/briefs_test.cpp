// The briefs store on a real history.db: the run's writes, the list and the row reads with their
// ordering, ties and damaged JSON columns, the research reuse filter and the start-up marking.
#include "agents/records/briefs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

using namespace corvane;
using namespace corvane::records;

namespace {

class BriefsTest : public records::testing::HistoryDbTest {};

}  // namespace

TEST_F(BriefsTest, EmptyDatabaseAnswersNothingRatherThanAnError) {
    auto list = list_brief_summaries(shared(), 60);
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
    auto latest = latest_ok_brief(shared());
    ASSERT_TRUE(latest.has_value());
    EXPECT_FALSE(latest->has_value());
    auto byid = brief_by_id(shared(), 1);
    ASSERT_TRUE(byid.has_value());
    EXPECT_FALSE(byid->has_value());
    auto research = recent_brief_research(shared(), 10);
    ASSERT_TRUE(research.has_value());
    EXPECT_TRUE(research->empty());
    EXPECT_EQ(brief_summaries_json(*list), "[]");
}

TEST_F(BriefsTest, RunWritesThenListAndRowRead) {
    auto id = brief_insert_running(shared(), "2026-12-17", "manual", "anthropic_api", {"EURUSD", "XAUUSD"});
    ASSERT_TRUE(id.has_value());
    auto empty_symbols = brief_insert_running(shared(), "2026-12-17", "schedule", "ollama", {});
    ASSERT_TRUE(empty_symbols.has_value());
    EXPECT_EQ(text("SELECT symbols FROM briefs WHERE id = " + std::to_string(*empty_symbols)), "[]");

    ASSERT_TRUE(brief_set_market(shared(), *id, Json{{"vix", 14.5}}).has_value());
    BriefOk ok;
    ok.model = "m1";
    ok.research = "notes";
    ok.sources = Json::array({"https://a.example/x"});
    ok.brief = Json{{"headline", "Dollar firm"}, {"body", "b"}};
    ok.cost_usd = 0.25;
    ok.input_tokens = 1200;
    ASSERT_TRUE(brief_mark_ok(shared(), *id, ok).has_value());
    EXPECT_EQ(num(fmt::format("SELECT output_tokens IS NULL FROM briefs WHERE id = {}", *id)), 1);
    ASSERT_EQ(set_brief_mode(shared(), *id, "hybrid").value(), 1);
    ASSERT_EQ(set_brief_technicals(shared(), *id, Json::array({Json{{"symbol", "EURUSD"}}})).value(), 1);
    EXPECT_EQ(set_brief_mode(shared(), 999, "full").value(), 0);
    EXPECT_TRUE(brief_set_market(shared(), 999, Json()).has_value());

    auto list = list_brief_summaries(shared(), 60);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    // The still-running brief has no brief yet, so no headline.
    auto by_id = [&](std::int64_t want) {
        return *std::find_if(list->begin(), list->end(), [&](const BriefSummary& s) { return s.id == want; });
    };
    EXPECT_EQ(by_id(*id).headline, std::optional<std::string>("Dollar firm"));
    EXPECT_FALSE(by_id(*empty_symbols).headline.has_value());

    auto row = brief_by_id(shared(), *id);
    ASSERT_TRUE(row.has_value() && row->has_value());
    const BriefRow& r = **row;
    EXPECT_EQ(r.status, "ok");
    EXPECT_EQ(r.trigger, "manual");
    EXPECT_EQ(r.symbols, Json::array({"EURUSD", "XAUUSD"}));
    EXPECT_EQ(r.mode, std::optional<std::string>("hybrid"));
    EXPECT_EQ(r.cost_usd, std::optional<double>(0.25));
    EXPECT_FALSE(r.output_tokens.has_value());
    auto latest = latest_ok_brief(shared());
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->id, *id);
}

TEST_F(BriefsTest, ListAndLatestBreakTiesOnCreatedAtByTheHigherId) {
    run("INSERT INTO briefs (id, created_at, day, status, trigger, provider, symbols, brief) VALUES"
        " (1, 500, 'd1', 'ok', 'schedule', 'p', '[]', '{\"headline\":\"one\"}'),"
        " (2, 500, 'd1', 'ok', 'manual', 'p', '[]', '{\"headline\":\"two\"}'),"
        " (3, 400, 'd0', 'ok', 'schedule', 'p', '[]', '{}'),"
        " (4, 900, 'd2', 'failed', 'schedule', 'p', '[]', NULL)");
    auto list = list_brief_summaries(shared(), 3);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].id, 4);
    EXPECT_EQ((*list)[1].id, 2);
    EXPECT_EQ((*list)[2].id, 1);
    EXPECT_EQ(list_brief_summaries(shared(), 0)->size(), 0u);
    EXPECT_EQ(brief_summaries_json({(*list)[0], (*list)[1]}),
              R"([{"id":4,"created_at":900,"day":"d2","status":"failed","provider":"p","headline":null},)"
              R"({"id":2,"created_at":500,"day":"d1","status":"ok","provider":"p","headline":"two"}])");
    auto latest = latest_ok_brief(shared());
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->id, 2);
}

TEST_F(BriefsTest, DamagedJsonColumnsReadAsAbsentAndTheRowStillReads) {
    run("INSERT INTO briefs (id, created_at, finished_at, day, status, trigger, provider, model, symbols, technicals,"
        " market, research, sources, brief, error, cost_usd, input_tokens, output_tokens, mode, research_ms,"
        " research_src) VALUES (7, 100, 200, 'd', 'ok', 'fallback', 'p', '', 'not json', '[1,', '{\"a\":1}',"
        " 'r', '[\"s\"]', '{\"headline\":\"h\",\"b\":[1.5]}', NULL, 0, 10, 20, NULL, 150, 'web')");
    auto row = brief_by_id(shared(), 7);
    ASSERT_TRUE(row.has_value()) << row.error().message;
    ASSERT_TRUE(row->has_value());
    EXPECT_TRUE((*row)->symbols.is_null());
    EXPECT_FALSE((*row)->technicals.has_value());
    EXPECT_EQ((*row)->cost_usd, std::optional<double>(0.0));  // stored as the integer 0
    EXPECT_EQ(brief_row_json(**row),
              R"({"id":7,"created_at":100,"finished_at":200,"day":"d","status":"ok","trigger":"fallback",)"
              R"("provider":"p","model":"","symbols":null,"technicals":null,"market":{"a":1},"research":"r",)"
              R"("sources":["s"],"brief":{"b":[1.5],"headline":"h"},"error":null,"cost_usd":0.0,)"
              R"("input_tokens":10,"output_tokens":20,"mode":null,"research_ms":150,"research_src":"web"})");

    // A column of the wrong kind fails the whole read with the database error.
    run("UPDATE briefs SET created_at = 'yesterday' WHERE id = 7");
    auto bad = brief_by_id(shared(), 7);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Invalid column type Text at index: 1, name: created_at");
}

TEST_F(BriefsTest, MarkFailedKeepsOrReplacesTheResearch) {
    auto a = brief_insert_running(shared(), "d", "manual", "p", {"EURUSD"}).value();
    run(fmt::format("UPDATE briefs SET research = 'kept' WHERE id = {}", a));
    ASSERT_TRUE(brief_mark_failed(shared(), a, "provider down").has_value());
    EXPECT_EQ(text(fmt::format("SELECT research || '|' || error || '|' || status FROM briefs WHERE id = {}", a)),
              "kept|provider down|failed");
    EXPECT_GT(num(fmt::format("SELECT finished_at FROM briefs WHERE id = {}", a)), 0);
    ASSERT_TRUE(brief_mark_failed(shared(), a, "again", std::string("new")).has_value());
    EXPECT_EQ(text(fmt::format("SELECT research FROM briefs WHERE id = {}", a)), "new");
}

TEST_F(BriefsTest, ResearchReuseTakesOnlyFinishedWebResearch) {
    run("INSERT INTO briefs (id, created_at, day, status, trigger, provider, symbols, research, sources,"
        " research_ms, research_src) VALUES"
        " (1, 1, 'd', 'ok', 'm', 'p', '[\"EURUSD\"]', 'web one', '[\"u\"]', 300, 'web'),"
        " (2, 2, 'd', 'failed', 'm', 'p', '{\"x\":1}', 'delta', 'garbage', 300, 'web_delta'),"
        " (3, 3, 'd', 'ok', 'm', 'p', '[]', 'reused', NULL, 100, 'reused'),"
        " (4, 4, 'd', 'ok', 'm', 'p', '[]', '', '[]', 900, 'web'),"
        " (5, 5, 'd', 'ok', 'm', 'p', '[]', 'no time', '[]', NULL, 'web'),"
        " (6, 6, 'd', 'running', 'm', 'p', '[]', 'running', '[]', 900, 'web'),"
        " (7, 7, 'd', 'ok', 'm', 'p', '[]', 'offline', '[]', 900, 'model')");
    auto rows = recent_brief_research(shared(), 10);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].id, 2);  // research_ms ties: the higher id first
    EXPECT_TRUE((*rows)[0].symbols.empty());
    EXPECT_EQ((*rows)[0].sources, Json::array());
    EXPECT_EQ((*rows)[1].id, 1);
    EXPECT_EQ((*rows)[1].symbols, std::vector<std::string>{"EURUSD"});
    EXPECT_EQ((*rows)[1].sources, Json::array({"u"}));
    EXPECT_EQ((*rows)[2].id, 3);
    EXPECT_EQ((*rows)[2].sources, Json::array());
    EXPECT_EQ(recent_brief_research(shared(), 1)->size(), 1u);
}

TEST_F(BriefsTest, MarkInterruptedRunsEndsBriefsAndReviewsLeftRunning) {
    run("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) VALUES"
        " (1, 'd', 'running', 'm', 'p', '[]'), (2, 'd', 'running', 'm', 'p', '[]'), (3, 'd', 'ok', 'm', 'p', '[]');"
        "INSERT INTO reviews (created_at, period_start_ms, status, provider) VALUES"
        " (1, 0, 'running', 'p'), (2, 0, 'ok', 'p')");
    auto n = mark_interrupted_runs(shared(), 5000);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 3);
    EXPECT_EQ(num("SELECT COUNT(*) FROM briefs WHERE status = 'failed' AND finished_at = 5000"
                  " AND error = 'interrupted (app closed)'"),
              2);
    EXPECT_EQ(num("SELECT COUNT(*) FROM reviews WHERE status = 'failed' AND error = 'interrupted (app closed)'"), 1);
    EXPECT_EQ(mark_interrupted_runs(shared(), 6000).value(), 0);
    // A clock before 1970 stamps 0.
    run("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) VALUES (9, 'd', 'running', 'm', 'p', '[]')");
    EXPECT_EQ(mark_interrupted_runs(shared(), -5).value(), 1);
    EXPECT_EQ(num("SELECT finished_at FROM briefs WHERE created_at = 9"), 0);
}
