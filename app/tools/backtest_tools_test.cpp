// The backtester's jobs inside the process: a real history.db, the tools pool, and the progress
// events as the windows would get them.
#include "app/tools/backtest_tools.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "agents/backtest_model/result.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "app/tools/overfit.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "app/tools/walk_forward_tools.hpp"
#include "core/json/json.hpp"

namespace corvane::app {
namespace {

using backtest_model::StrategyConfig;

TEST(ToolsPool, AThrowingJobEndsWithTheSentence) {
    ToolsPool pool(2);
    auto ok = run_blocking<int>(pool, [](std::stop_token) -> Result<int> { return 7; });
    EXPECT_EQ(ok.value_or(0), 7);
    auto thrown = run_blocking<int>(pool, [](std::stop_token) -> Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message, "The job stopped unexpectedly (boom).");
    EXPECT_EQ(thrown.error().code, kJobStopped);
    auto refused = run_blocking<int>(pool, [](std::stop_token) -> Result<int> { return fail("no"); });
    EXPECT_EQ(refused.error().message, "no");
    EXPECT_TRUE(refused.error().code.empty());
}

class BacktestTools : public records::testing::HistoryDbTest {
protected:
    ToolsContext c;
    std::mutex mu;
    std::vector<std::string> events;
    std::vector<std::string> bars_asked;
    bool online = false;

    void SetUp() override {
        HistoryDbTest::SetUp();
        c.history_db = std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {});
        c.pool = std::make_shared<ToolsPool>(2);
        c.progress = [this](std::string_view task, std::string_view text, std::uint64_t done, std::uint64_t total) {
            std::lock_guard lk(mu);
            events.push_back(fmt::format("{} {} {}/{}", task, text, done, total));
        };
        c.now_ms = [] { return std::int64_t{1'780'000'000'000}; };
        c.app_version = "1.2.3";
        c.link.connected = [this] { return online; };
        c.link.request_bars = [this](const std::string& s, const std::string& tf, std::uint32_t n,
                                     std::uint32_t) -> Result<market::BarsReply> {
            bars_asked.push_back(fmt::format("{} {} {}", s, tf, n));
            return fail("MetaTrader didn't answer");
        };
        store("EURUSD", indicators::testing::make_bars(24 * 40));
    }
    void store(const std::string& symbol, const std::vector<market::Bar>& bars) {
        ASSERT_TRUE(market::store_bars(shared(), symbol, "H1", 2, "MetaTrader", bars, 1).has_value());
    }
    static StrategyConfig config(std::string symbol = " eurusd ") {
        StrategyConfig cfg;
        cfg.name = "Trend\nfollower";
        cfg.symbol = std::move(symbol);
        cfg.timeframe = "h1";
        backtest_model::SignalRule s;
        s.id = "supertrend";
        cfg.signals.push_back(s);
        return cfg;
    }
};

TEST_F(BacktestTools, RunSavesTheRowAndItsPackageThenRerunsTheSame) {
    auto answer = backtest_job(c, config(), true, false, std::nullopt);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_FALSE(tools_busy());
    ASSERT_TRUE(answer->saved_id.has_value());
    EXPECT_EQ(answer->result.config.symbol, "EURUSD");
    EXPECT_EQ(answer->result.config.timeframe, "H1");
    EXPECT_EQ(events, (std::vector<std::string>{"backtest Testing Trend\nfollower on EURUSD H1… 0/1",
                                                "backtest Done 1/1"}));
    const std::string id = std::to_string(*answer->saved_id);
    EXPECT_EQ(text("SELECT symbol FROM backtests WHERE id = " + id), "EURUSD");
    EXPECT_EQ(text("SELECT state FROM experiment_packages WHERE kind = 'backtest' AND owner_id = " + id), "stored");
    EXPECT_EQ(text("SELECT data_hash FROM experiment_packages WHERE owner_id = " + id), *answer->result.data_hash);
    const std::string json = backtest_run_answer_json(*answer);
    EXPECT_TRUE(json.starts_with(R"({"result":{"config":{"name":"Trend\nfollower","symbol":"EURUSD")")) << json;
    EXPECT_TRUE(json.ends_with(",\"saved_id\":" + id + ",\"draft_id\":null}"));

    events.clear();
    auto rerun = backtest_rerun(c, *answer->saved_id);
    ASSERT_TRUE(rerun.has_value()) << rerun.error().message;
    auto parsed = parse_json(*rerun);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)["same"], true);
    EXPECT_EQ((*parsed)["app_now"], "1.2.3");
    EXPECT_EQ((*parsed)["sources"][0]["source"], "MetaTrader");
    EXPECT_EQ(events, (std::vector<std::string>{"backtest Rerunning from the stored prices… 0/1", "backtest Done 1/1"}));
    EXPECT_FALSE(tools_busy());
}

TEST_F(BacktestTools, RefusalsAndTheSlot) {
    {
        auto busy = ToolsBusyGuard::take();
        ASSERT_TRUE(busy);
        auto refused = backtest_job(c, config(), false, false, std::nullopt);
        EXPECT_EQ(refused.error().message, "Another download or backtest is running; wait for it to finish.");
        EXPECT_TRUE(events.empty());
    }
    auto blank = backtest_job(c, config("  "), false, false, std::nullopt);
    EXPECT_EQ(blank.error().message, "choose a symbol");
    EXPECT_FALSE(tools_busy());

    auto late = config();
    late.from = "2030.01.01";
    auto none = backtest_job(c, late, false, false, std::nullopt);
    EXPECT_EQ(none.error().message, "no bars from the From date: download more history or move the From date back");
    EXPECT_FALSE(tools_busy());

    auto missing = backtest_rerun(c, 77);
    EXPECT_EQ(missing.error().message, "This run's prices aren't stored with it, so it can't be rerun exactly.");
    EXPECT_EQ(events.size(), 1u);  // only the "Testing" event of the refused From date
    auto unsaved = backtest_job(c, config(), false, false, 5);
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_FALSE(unsaved->saved_id.has_value());
    EXPECT_EQ(unsaved->draft_id, 5);
    EXPECT_EQ(num("SELECT count(*) FROM backtests"), 0);
}

TEST_F(BacktestTools, SavingAHeldResultChecksItsPrices) {
    auto run = backtest_job(c, config(), false, false, std::nullopt);
    ASSERT_TRUE(run.has_value());
    auto same = save_backtest(c, run->result);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(text("SELECT state FROM experiment_packages WHERE owner_id = " + std::to_string(*same)), "stored");

    auto old = run->result;
    old.data_hash.reset();
    auto older = save_backtest(c, old);
    EXPECT_EQ(text("SELECT reason FROM experiment_packages WHERE owner_id = " + std::to_string(*older)),
              "it was tested by an older version of the app, which didn't record which prices it used");
    EXPECT_EQ(text("SELECT data_hash FROM experiment_packages WHERE owner_id = " + std::to_string(*older)),
              *run->result.data_hash);

    auto more = indicators::testing::make_bars(24 * 41);
    store("EURUSD", more);  // one more day of bars since the test
    auto changed = save_backtest(c, run->result);
    EXPECT_EQ(text("SELECT reason FROM experiment_packages WHERE owner_id = " + std::to_string(*changed)),
              "the price history changed between the test and saving it; run the test again to store its prices");

    auto elsewhere = run->result;
    elsewhere.config.symbol = "GBPUSD";
    auto gone = save_backtest(c, elsewhere);
    EXPECT_TRUE(text("SELECT reason FROM experiment_packages WHERE owner_id = " + std::to_string(*gone))
                    .starts_with("its prices couldn't be loaded again to store them: Only 0 H1 bars of GBPUSD"));
    EXPECT_EQ(num("SELECT count(*) FROM backtests"), 4);
}

TEST_F(BacktestTools, TopUpAsksOnlyBelowAThirdAndNeverOffline) {
    auto cfg = config();
    cfg.symbol = "EURUSD";
    cfg.timeframe = "H1";
    cfg.signals[0].timeframe = "d1";
    EXPECT_TRUE(auto_fetch_history(c, cfg).empty());  // offline
    EXPECT_TRUE(bars_asked.empty());
    online = true;
    auto notes = auto_fetch_history(c, cfg);  // 960 H1 bars cached: below 2000; no D1 at all
    EXPECT_EQ(notes, (std::vector<std::string>{"H1: MetaTrader didn't answer", "D1: MetaTrader didn't answer"}));
    EXPECT_EQ(bars_asked, (std::vector<std::string>{"EURUSD H1 500", "EURUSD D1 500"}));
    auto needs = history_needs(cfg);
    ASSERT_EQ(needs.size(), 2u);
    EXPECT_EQ(needs[1], (std::pair<std::string, std::uint64_t>{"D1", 600}));

    bars_asked.clear();
    store("EURUSD", indicators::testing::make_bars(2000));
    cfg.signals[0].timeframe = "";
    EXPECT_TRUE(auto_fetch_history(c, cfg).empty());
    EXPECT_TRUE(bars_asked.empty());
    cfg.signals[0].id = "desk_score";
    cfg.timeframe = "H4";
    auto desk = history_needs(cfg);
    ASSERT_EQ(desk.size(), 2u);  // H4 itself, then D1 (H4 is the test timeframe)
    EXPECT_EQ(desk[1].first, "D1");
}

TEST_F(BacktestTools, WalkForwardStoresRowAndPackageThenRerunsTheSame) {
    backtest::WfSpec spec = backtest::wf_spec_defaults();
    spec.config = config("  ");
    spec.axes = {{"exits.tp_r", {1, 2}}};
    spec.windows = 2;
    spec.train_segments = 2;
    spec.embargo_bars = 0;
    spec.min_trades = 1;
    EXPECT_EQ(walk_forward_job(c, spec).error().message, "choose a symbol");
    spec.config.symbol = " eurusd ";
    spec.windows = 1;
    EXPECT_EQ(walk_forward_job(c, spec).error().message, "use 2 to 12 test windows");
    EXPECT_TRUE(events.empty());
    spec.windows = 2;

    auto answer = walk_forward_job(c, spec);
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_FALSE(tools_busy());
    auto parsed = parse_json(*answer);
    ASSERT_TRUE(parsed.has_value());
    const std::int64_t id = (*parsed)["id"].get<std::int64_t>();
    EXPECT_EQ((*parsed)["data"]["state"], "stored");
    EXPECT_EQ((*parsed)["result"]["spec"]["config"]["symbol"], "EURUSD");
    EXPECT_EQ(events, (std::vector<std::string>{"walk_forward Walking forward… 0/1", "walk_forward Done 1/1"}));
    EXPECT_EQ(text("SELECT symbol FROM walk_forwards WHERE id = " + std::to_string(id)), "EURUSD");
    EXPECT_EQ(text("SELECT state FROM experiment_packages WHERE kind = 'walk_forward' AND owner_id = " +
                   std::to_string(id)),
              "stored");
    EXPECT_NE(text("SELECT holdout FROM walk_forwards"), "<null>");

    events.clear();
    auto rerun = walk_forward_rerun(c, id);
    ASSERT_TRUE(rerun.has_value()) << rerun.error().message;
    auto again = parse_json(*rerun);
    EXPECT_EQ((*again)["same"], true);
    EXPECT_TRUE((*again)["reasons"].empty());
    EXPECT_EQ((*again)["result"]["oos_trades"], (*parsed)["result"]["oos_trades"]);
    EXPECT_EQ((*again)["result"]["windows"], (*parsed)["result"]["windows"]);
    EXPECT_EQ(num("SELECT count(*) FROM backtest_trials"), 2);  // one per grid point
    EXPECT_EQ((*parsed)["result"]["warnings"].back(),
              "2 configuration(s) have now been tried on EURUSD H1 (this walk-forward added 2): the more you try, the "
              "more a good result can be luck.");
    EXPECT_EQ(events, (std::vector<std::string>{"walk_forward Rerunning from the stored prices… 0/1",
                                                "walk_forward Done 1/1"}));
    events.clear();
    EXPECT_EQ(walk_forward_rerun(c, 999).error().message,
              "This walk-forward's prices aren't stored with it (data not stored), so it can't be rerun exactly.");
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(tools_busy());
    EXPECT_EQ(num("SELECT count(*) FROM walk_forwards"), 1);
}

TEST_F(BacktestTools, AFailedCommitKeepsOnlyTheTrialRows) {
    backtest::WfSpec spec = backtest::wf_spec_defaults();
    spec.config = config();
    spec.axes = {{"exits.tp_r", {1, 2}}};
    spec.windows = 2;
    spec.train_segments = 2;
    spec.min_trades = 1;
    run("CREATE TRIGGER refuse_packages BEFORE INSERT ON experiment_packages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto answer = walk_forward_job(c, spec);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "disk full");
    EXPECT_EQ(num("SELECT count(*) FROM walk_forwards"), 0);
    EXPECT_EQ(num("SELECT count(*) FROM experiment_packages"), 0);
    EXPECT_EQ(num("SELECT count(*) FROM backtest_trials"), 2);
    EXPECT_FALSE(tools_busy());
    EXPECT_EQ(events, (std::vector<std::string>{"walk_forward Walking forward… 0/1"}));
}

TEST_F(BacktestTools, TrialLedgerCountsDistinctConfigurations) {
    auto first = backtest_job(c, config(), false, false, std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(first->result.overfit.has_value());
    const auto& o = *first->result.overfit;
    EXPECT_EQ(o.trials, 1u);
    EXPECT_EQ(o.expected_max_sharpe, 0);
    EXPECT_EQ(o.dsr, o.psr);
    EXPECT_FALSE(o.min_btl_years.has_value());
    EXPECT_EQ(num("SELECT count(*) FROM backtest_trials"), 1);
    EXPECT_EQ(text("SELECT symbol || ' ' || tf FROM backtest_trials"), "EURUSD H1");

    auto same = backtest_job(c, config(), false, false, std::nullopt);
    EXPECT_EQ(same->result.overfit->trials, 1u);  // the same configuration again
    auto renamed = config();
    renamed.name = "Other name";
    auto other = backtest_job(c, renamed, false, false, std::nullopt);
    EXPECT_EQ(other->result.overfit->trials, 2u);
    EXPECT_EQ(num("SELECT count(*) FROM backtest_trials"), 3);

    // A ledger that refuses the row: the result still comes, with the unknown count and its note.
    run("CREATE TRIGGER refuse_trials BEFORE INSERT ON backtest_trials BEGIN SELECT RAISE(ABORT, 'ledger refused'); END");
    auto unknown = backtest_job(c, config(), true, false, std::nullopt);
    ASSERT_TRUE(unknown.has_value()) << unknown.error().message;
    const auto& u = *unknown->result.overfit;
    EXPECT_EQ(u.trials, 0u);
    EXPECT_EQ(u.trials_unknown, "ledger refused");
    EXPECT_FALSE(u.dsr.has_value());
    EXPECT_TRUE(u.verdict.starts_with("Trial count unknown: the app couldn't update its record"));
    const auto& w = unknown->result.warnings;
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "Trial count unknown: the app couldn't update its record of the configurations tried on EURUSD "
                        "H1, so the overfitting check can't deflate this Sharpe for them."),
              w.end());
    EXPECT_TRUE(unknown->saved_id.has_value());
}

TEST_F(BacktestTools, SpreadNoteFromFiftySamplesAndThirtyPercent) {
    auto has_note = [&](double spread) {
        auto cfg = config();
        cfg.costs.spread_points = spread;
        auto r = backtest_job(c, cfg, false, false, std::nullopt);
        EXPECT_TRUE(r.has_value());
        for (const auto& w : r->result.warnings)
            if (w.starts_with("The test used a spread of ")) return w;
        return std::string();
    };
    for (int i = 0; i < 49; ++i) exec_quality::record_spread_sample(shared(), "EURUSD", c.now_ms(), 10);
    EXPECT_EQ(has_note(20), "");
    exec_quality::record_spread_sample(shared(), "EURUSD", c.now_ms(), 10);
    EXPECT_EQ(has_note(13), "");
    EXPECT_EQ(has_note(13.1), "The test used a spread of 13.1 points; your broker's observed spread on EURUSD averages "
                              "10 points (10 at its routine worst hour, 50 samples). Use the observed figure under Costs.");
}

TEST(Overfit, VerdictsByDaysAndSharpe) {
    backtest_model::BacktestResult r;
    r.stats.sharpe = 1.5;
    r.stats.years = 2;
    r.daily = {29, 0.001, 0.01, 0, 3};
    auto few = overfit_check(r, TrialTally{4, {1.0, 1.5, 0.5, 2.0}}, "");
    EXPECT_EQ(few.verdict, "Too few days of results to test.");
    EXPECT_TRUE(few.psr.has_value());
    EXPECT_TRUE(few.dsr.has_value());
    EXPECT_EQ(few.min_btl_years, 1.2);  // 2 ln 4 / 1.5^2
    r.daily.n = 500;
    r.stats.sharpe = 0;
    EXPECT_EQ(overfit_check(r, TrialTally{4, {}}, "").verdict, "No positive Sharpe to deflate.");
    EXPECT_FALSE(overfit_check(r, TrialTally{4, {}}, "").min_btl_years.has_value());
    r.stats.sharpe = 1.5;
    auto one = overfit_check(r, TrialTally{1, {1.5}}, "");
    EXPECT_TRUE(one.verdict.starts_with("The best of 1 no-edge strategies on 2.0 years would show a Sharpe of about "
                                        "0.00; this one shows 1.50."))
        << one.verdict;
    auto many = overfit_check(r, TrialTally{40, {0.1, 0.5, 1.0, 1.5, 2.5}}, "");
    EXPECT_GT(many.expected_max_sharpe, 0);
    EXPECT_LT(*many.dsr, *many.psr);
    r.overfit = many;
    auto notes = overfit_notes(r, "EURUSD", "H1");
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(notes.back().starts_with("40 configuration(s) tried need about ")) << notes.back();
}

}  // namespace
}  // namespace corvane::app
