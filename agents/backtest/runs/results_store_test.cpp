#include "agents/backtest/runs/results_store.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agents/backtest/run.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::backtest {
namespace {

using backtest_model::BacktestResult;

BacktestResult tested(std::string name = "Trend", std::string symbol = "EURUSD") {
    BacktestData d;
    d.test = make_bar_series(indicators::testing::make_bars(24 * 40));
    backtest_model::StrategyConfig c;
    c.name = std::move(name);
    c.symbol = std::move(symbol);
    backtest_model::SignalRule s;
    s.id = "supertrend";
    c.signals.push_back(s);
    auto r = run_backtest(d, c);
    EXPECT_TRUE(r.has_value());
    return *r;
}

class ResultsStore : public records::testing::HistoryDbTest {};

TEST_F(ResultsStore, SavesRowsWithSortedSummaryAndReadsThemBack) {
    const auto r = tested();
    auto a = save_backtest_result(shared(), r, std::nullopt, 1'700'000'000'000);
    auto b = save_backtest_result(shared(), r, 7, 1'700'000'000'001);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*b, *a + 1);
    EXPECT_EQ(num("SELECT count(*) FROM backtests"), 2);
    EXPECT_EQ(text("SELECT tf FROM backtests WHERE id = " + std::to_string(*a)), "H1");
    EXPECT_EQ(num("SELECT draft_id FROM backtests WHERE id = " + std::to_string(*b)), 7);
    const std::string summary = text("SELECT summary FROM backtests WHERE id = " + std::to_string(*a));
    EXPECT_TRUE(summary.starts_with(R"({"oos":{)")) << summary;
    EXPECT_NE(summary.find(R"("stats":{"avg_bars":)"), std::string::npos);
    EXPECT_NE(summary.find(R"("verdict":)"), std::string::npos);
    auto back = load_backtest_result(shared(), *a);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, r);
    EXPECT_FALSE(load_backtest_result(shared(), 999).has_value());
}

TEST_F(ResultsStore, ANonFiniteNumberIsRefusedAndNothingStored) {
    auto r = tested();
    ASSERT_FALSE(r.trades.empty());
    r.trades[1].r = std::numeric_limits<double>::quiet_NaN();
    auto saved = save_backtest_result(shared(), r, std::nullopt, 1);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "This result can't be stored: trades[1].r isn't a finite number; check the price history for damaged "
              "bars.");
    EXPECT_EQ(num("SELECT count(*) FROM backtests"), 0);
}

TEST_F(ResultsStore, SharedLinesNewestPerStrategyAndSymbolFilter) {
    auto r = tested("Trend", "EURUSD");
    r.first = "2024.01.02 00:00";
    r.last = "2024.2.9";  // shorter than a date: no date shown
    auto other = tested("Trend", "EURUSDm");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(save_backtest_result(shared(), r, std::nullopt, i));
    ASSERT_TRUE(save_backtest_result(shared(), other, std::nullopt, 5));
    run("UPDATE backtests SET shared = 1");
    run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result, shared) "
         "VALUES (9, 'x', 'EURUSD', 'H1', '{}', '{}', 'not a result', 1)");
    auto lines = shared_backtest_results(shared(), "eurusd", 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Trend on EURUSD H1 (2024.01.02 to ): ")) << lines[0];
    EXPECT_EQ(shared_backtest_results(shared(), std::nullopt, 10).size(), 2u);
    EXPECT_EQ(shared_backtest_results(shared(), std::nullopt, 1).size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(r.verdict));
    EXPECT_NE(lines[0].find(" trades, win "), std::string::npos);
}

TEST_F(ResultsStore, LinksARunToARuleReferenceOfTheSameBehaviour) {
    const auto r = tested();
    auto id = save_backtest_result(shared(), r, std::nullopt, 1);
    ASSERT_TRUE(id.has_value());
    auto g = shared().lock();
    auto ref_of = [&](records::StratRefKind kind, Json snapshot, std::string source) {
        records::NewStratRef n;
        n.kind = kind;
        n.source_id = std::move(source);
        n.version_id = "1";
        n.snapshot = std::move(snapshot);
        auto made = records::strat_ref_upsert(g.db(), n, 1);
        EXPECT_TRUE(made.has_value()) << made.error().message;
        return made.value_or(0);
    };
    Json renamed = backtest_model::strategy_config_to_value(r.config);
    renamed["name"] = "Another name";  // the name is no part of the behaviour
    const auto rule = ref_of(records::StratRefKind::Rule, Json{{"config", renamed}}, "7");
    auto wider = r.config;
    wider.exits.tp_r += 1;
    const auto other = ref_of(records::StratRefKind::Rule, Json{{"config", backtest_model::strategy_config_to_value(wider)}}, "8");
    const auto plan = ref_of(records::StratRefKind::Plan, Json{{"config", renamed}}, "9");
    EXPECT_EQ(link_backtest_to_ref(g.db(), *id, 999, r.config), false);
    EXPECT_EQ(link_backtest_to_ref(g.db(), *id, plan, r.config), false);
    EXPECT_EQ(link_backtest_to_ref(g.db(), *id, other, r.config), false);
    EXPECT_EQ(link_backtest_to_ref(g.db(), *id, rule, r.config), true);
    EXPECT_EQ(link_backtest_to_ref(g.db(), *id, rule, r.config), false);  // linked once
    EXPECT_EQ(g->query_int("SELECT strat_ref_id FROM backtests WHERE id = ?1", *id)->value_or(0), rule);
}

}  // namespace
}  // namespace corvane::backtest
