#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/test_db.hpp"
#include "agents/rules/rule_rows.hpp"

namespace corvane::rules {
namespace {

RuleRun sample_run() {
    RuleRun run;
    run.at_ms = 1700000000000;
    run.mode = "paper";
    SymbolView held;
    held.symbol = "EURUSD";
    held.read = LiveRead{1700000000, 1.0845, 1, -1, true, true, false, true, 0.0012, 0.0018, 0.75};
    held.held = "BUY 0.1";
    held.action = "holding the BUY";
    held.outcome = "no_signal";
    held.reason = "held";
    SymbolView opened;
    opened.symbol = "GBPUSD";
    opened.action = "opened a paper trade";
    opened.paper_id = 42;
    opened.outcome = "paper_opened";
    opened.reason = "signal";
    run.views = {held, opened};
    run.notes = {"market open"};
    return run;
}

TEST(RuleRuns, WrittenInOrderAndReadInObjectOrArrayForm) {
    const RuleRun run = sample_run();
    const std::string text = rule_run_text(run);
    EXPECT_TRUE(text.starts_with(R"({"at_ms":1700000000000,"mode":"paper","views":[{"symbol":"EURUSD","read":{"time":1700000000,"close":1.0845,"dir":1,"prev_dir":-1,"fresh":true,)"))
        << text;
    EXPECT_NE(text.find(R"({"symbol":"GBPUSD","read":null,"held":"","action":"opened a paper trade","proposal_id":null,"paper_id":42,)"),
              std::string::npos)
        << text;
    EXPECT_EQ(rule_run_from_text(text), run);
    const std::string array_form =
        R"([1700000000000,"paper",[["EURUSD",[1700000000,1.0845,1,-1,true,true,false,true,0.0012,0.0018,0.75],"BUY 0.1","holding the BUY",null,null,"no_signal","held"],)"
        R"({"outcome":"paper_opened","reason":"signal","symbol":"GBPUSD","held":"","action":"opened a paper trade","paper_id":42,"extra":1}],["market open"]]  )";
    EXPECT_EQ(rule_run_from_text(array_form), run);
    // Any fault makes the whole run absent.
    const char* broken[] = {
        "",
        "  ",
        R"({"at_ms":1,"mode":"paper","views":[{"symbol":"X","held":"","action":"","outcome":"o"}],"notes":[]})",
        R"({"at_ms":1,"mode":"paper","views":[{"symbol":"X","read":{"time":1,"close":1,"dir":200,"prev_dir":0,"fresh":true,"filters_ok":true,"in_session":true,"fundamentals_ok":true,"atr":1,"stop_dist":1,"vote":1},"held":"","action":"","outcome":"o","reason":"r"}],"notes":[]})",
        R"({"at_ms":1,"mode":"paper","views":[{"symbol":"X","read":{"time":1,"close":1,"dir":1.5,"prev_dir":0,"fresh":true,"filters_ok":true,"in_session":true,"fundamentals_ok":true,"atr":1,"stop_dist":1,"vote":1},"held":"","action":"","outcome":"o","reason":"r"}],"notes":[]})",
        R"({"at_ms":1,"mode":"paper","views":[],"notes":[]} x)",
        R"({"at_ms":1,"at_ms":2,"mode":"paper","views":[],"notes":[]})",
    };
    for (const char* b : broken) EXPECT_FALSE(rule_run_from_text(b)) << b;
    EXPECT_TRUE(rule_run_from_text(R"( {"at_ms":1,"mode":"paper","views":[{"symbol":"X","held":"","action":"","outcome":"o","reason":"r"}],"notes":[]})"));
}

class RuleRows : public records::testing::HistoryDbTest {};

TEST_F(RuleRows, DamagedJsonGivesDefaultsAndAWrongStorageClassFailsTheRow) {
    const std::string config = backtest_model::serialize_strategy_config(backtest_model::strategy_config_default());
    {
        auto g = shared().lock();
        ASSERT_TRUE(g->run("INSERT INTO rules (id, created_at, name, config, symbols, enabled, mode, last_run) VALUES "
                           "(1, 10, 'good', ?1, '[\"EURUSD\",\"XAUUSD\"]', 2, 'live', ?2)",
                           config, rule_run_text(sample_run())));
        ASSERT_TRUE(g->run("INSERT INTO rules (id, created_at, name, config, symbols, enabled, mode, last_run) VALUES "
                           "(2, 20, 'damaged', ?1, 'not a list', 0, 'paper', '{')",
                           config + " {}"));
        ASSERT_TRUE(g->run("INSERT INTO rules (id, created_at, name, config, symbols, enabled, mode) VALUES "
                           "(3, 30, 'wrong class', ?1, '[]', 'yes', 'paper')",
                           config));
        const char* paper = "INSERT INTO paper_signals (created_at, symbol, side, sl_points, tp_points, entry_price, entry_bt, "
                            "rule_id, outcome, r) VALUES (1, 'EURUSD', 'BUY', 10, 20, 1, 1, 1, ?1, ?2)";
        ASSERT_TRUE(g->run(paper, std::optional<std::string>("win"), std::optional<double>(0.1)));
        ASSERT_TRUE(g->run(paper, std::optional<std::string>("timeout"), std::optional<double>(0.15)));
        ASSERT_TRUE(g->run(paper, std::optional<std::string>("void"), std::optional<double>(9)));
        ASSERT_TRUE(g->run(paper, std::optional<std::string>(), std::optional<double>()));
    }
    auto g = shared().lock();
    auto good = load_rule(g.db(), 1);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->enabled);
    EXPECT_EQ(good->symbols, (std::vector<std::string>{"EURUSD", "XAUUSD"}));
    EXPECT_EQ(good->last_run, sample_run());
    EXPECT_EQ(good->paper, (RulePaperStats{3, 1, 0, 1, 0.13, 0.25}));
    auto damaged = load_rule(g.db(), 2);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->config, backtest_model::strategy_config_default());
    EXPECT_TRUE(damaged->symbols.empty());
    EXPECT_FALSE(damaged->last_run);
    EXPECT_EQ(damaged->paper, RulePaperStats{});
    EXPECT_FALSE(load_rule(g.db(), 3));
    auto all = list_rules(g.db());
    ASSERT_EQ(all.size(), 2u);
    const std::string json = rule_json(all[1]);
    EXPECT_TRUE(json.starts_with(R"({"id":2,"created_at":20,"name":"damaged","config":{)")) << json;
    EXPECT_TRUE(json.ends_with(R"("symbols":[],"enabled":false,"mode":"paper","backtest_id":null,"last_run_ms":null,"last_run":null,"paper":{"scored":0,"wins":0,"losses":0,"running":0,"avg_r":null,"total_r":0.0}})"))
        << json;
    EXPECT_FALSE(strategy_config_from_text(config + " x"));
    EXPECT_TRUE(strategy_config_from_text(config + " \t\r\n"));
}

}  // namespace
}  // namespace corvane::rules
