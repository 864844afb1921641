// The sweep and the batch inside the process: a real history.db with stored bars, the tools pool,
// the progress events as the windows would get them and the trial ledger's rows.
#include "app/tools/sweep_batch.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "agents/backtest/run.hpp"
#include "agents/indicators/test_bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_records/backtest_trials.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::app {
namespace {

using backtest_model::StrategyConfig;

class SweepBatch : public records::testing::HistoryDbTest {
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
        c.link.connected = [this] { return online; };
        c.link.request_bars = [this](const std::string& s, const std::string& tf, std::uint32_t n,
                                     std::uint32_t) -> Result<market::BarsReply> {
            bars_asked.push_back(fmt::format("{} {} {}", s, tf, n));
            return fail("MetaTrader didn't answer");
        };
        store("EURUSD", indicators::testing::make_bars(24 * 40));
        store("GBPUSD", indicators::testing::make_bars(24 * 40, 11));
    }
    void store(const std::string& symbol, const std::vector<market::Bar>& bars) {
        ASSERT_TRUE(market::store_bars(shared(), symbol, "H1", 2, "MetaTrader", bars, 1).has_value());
    }
    static StrategyConfig config() {
        StrategyConfig cfg;
        cfg.name = "Trend";
        cfg.symbol = "EURUSD";
        cfg.timeframe = "H1";
        backtest_model::SignalRule s;
        s.id = "supertrend";
        cfg.signals.push_back(s);
        return cfg;
    }
    std::int64_t trials(const std::string& where = "1") {
        auto g = shared().lock();
        return g.db().query_int("SELECT COUNT(*) FROM backtest_trials WHERE " + where).value().value_or(-1);
    }
    std::vector<std::string> texts(const std::string& sql) {
        auto g = shared().lock();
        auto st = g.db().prepare(sql);
        std::vector<std::string> out;
        for (;;) {
            auto row = st->step();
            if (!row || !*row) break;
            out.push_back(st->text(0));
        }
        return out;
    }
    // A single run of the configuration without robustness, as the sweep's rows must equal.
    backtest_model::BacktestResult single(const StrategyConfig& cfg) {
        auto data = backtest::load_backtest_data(shared(), cfg);
        return backtest::run_backtest(*data, cfg, false).value();
    }
};

TEST_F(SweepBatch, SweepRowsEqualSingleRunsAndEachIsATrial) {
    auto answer = backtest_sweep(c, config(), "exits.tp_r", {1.0, 2.5, 1.0});
    ASSERT_TRUE(answer) << answer.error().message;
    auto rows = parse_json(*answer).value();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        auto cfg = config();
        cfg.exits.tp_r = i == 1 ? 2.5 : 1.0;
        const auto r = single(cfg);
        EXPECT_EQ(rows[i]["value"], cfg.exits.tp_r);
        EXPECT_EQ(rows[i]["all"]["trades"], r.stats.trades);
        EXPECT_DOUBLE_EQ(rows[i]["all"]["expectancy_r"].get<double>(), r.stats.expectancy_r);
        EXPECT_DOUBLE_EQ(rows[i]["net_pct"].get<double>(), r.stats.net_pct);
    }
    EXPECT_TRUE(answer->starts_with(R"([{"value":1.0,"all":{"trades":)") || answer->starts_with(R"([{"value":1,"all":{"trades":)"))
        << *answer;
    EXPECT_NE(answer->find(R"("profit_factor":)"), std::string::npos);
    EXPECT_EQ(trials("sharpe IS NULL"), 3);
    const auto hashes = texts("SELECT config_hash FROM backtest_trials ORDER BY id");
    ASSERT_EQ(hashes.size(), 3u);
    auto tried = config();
    tried.exits.tp_r = 2.5;
    EXPECT_EQ(hashes[1], trade_records::config_fingerprint(backtest_model::serialize_strategy_config(tried)));
    EXPECT_EQ(hashes[0], hashes[2]);
    EXPECT_EQ(events, (std::vector<std::string>{"sweep Testing 3 values of exits.tp_r… 0/1", "sweep Done 1/1"}));
    EXPECT_FALSE(tools_busy());
}

TEST_F(SweepBatch, SweepRefusals) {
    struct Case {
        std::string target;
        std::vector<double> values;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"threshold", {}, "give 1 to 40 values"},
        {"threshold", std::vector<double>(41, 0.5), "give 1 to 40 values"},
        {"exits.nothing", {1}, "cannot vary exits.nothing"},
        {"signal.5.period", {3}, "no such signal"},
        {"signal.x.period", {3}, "bad signal index"},
        {"signal.0", {3}, "missing parameter name"},
    };
    for (const auto& k : cases) {
        auto r = backtest_sweep(c, config(), k.target, k.values);
        ASSERT_FALSE(r) << k.target;
        EXPECT_EQ(r.error().message, k.sentence) << k.target;
        EXPECT_FALSE(tools_busy());
    }
    EXPECT_EQ(trials(), 0);
    auto bare = config();
    bare.signals.clear();
    auto none = backtest_sweep(c, bare, "threshold", {0.5});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "add at least one signal");
    {
        auto held = ToolsBusyGuard::take();
        events.clear();
        EXPECT_EQ(backtest_sweep(c, config(), "threshold", {0.5}).error().message, kToolsBusySentence);
        EXPECT_EQ(backtest_batch(c, config(), {"EURUSD"}, false).error().message, kToolsBusySentence);
        EXPECT_TRUE(events.empty());
    }
    // 40 values run; a signal target adds the parameter the signal did not have.
    auto forty = backtest_sweep(c, config(), "signal.0.period", std::vector<double>(40, 7));
    ASSERT_TRUE(forty) << forty.error().message;
    EXPECT_EQ(parse_json(*forty).value().size(), 40u);
}

TEST_F(SweepBatch, BatchRowsInOrderWithErrorsAndTrials) {
    auto rows = backtest_batch(c, config(), {" eurusd ", "XAUUSD", "  ", "GBPUSD", "EURUSD"}, false);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 5u);
    EXPECT_EQ((*rows)[0].symbol, "EURUSD");
    ASSERT_TRUE((*rows)[0].result);
    EXPECT_TRUE((*rows)[0].result->trades.empty());
    EXPECT_FALSE((*rows)[0].result->robustness);
    EXPECT_FALSE((*rows)[1].result);
    ASSERT_TRUE((*rows)[1].error);
    EXPECT_FALSE((*rows)[1].error->empty());
    EXPECT_EQ((*rows)[2].error, "choose a symbol");
    EXPECT_EQ((*rows)[3].result->config.symbol, "GBPUSD");
    EXPECT_TRUE((*rows)[4].result);
    EXPECT_EQ(trials("symbol = 'EURUSD' AND sharpe IS NOT NULL"), 2);
    EXPECT_EQ(trials(), 3);
    const std::string json = batch_rows_json(*rows);
    EXPECT_TRUE(json.starts_with(R"([{"symbol":"EURUSD","result":{)")) << json.substr(0, 60);
    EXPECT_NE(json.find(R"({"symbol":"XAUUSD","result":null,"error":")"), std::string::npos);
    EXPECT_EQ(events.front(), "batch EURUSD (1 of 5)… 0/5");
    EXPECT_EQ(events.back(), "batch Done 5/5");
    EXPECT_EQ(events.size(), 6u);
    EXPECT_FALSE(tools_busy());

    // Offline, autoFetch fetches nothing; a refused ledger write adds the trial-count sentence.
    {
        auto g = shared().lock();
        ASSERT_TRUE(g.db().run("CREATE TRIGGER no_trials BEFORE INSERT ON backtest_trials BEGIN "
                               "SELECT RAISE(ABORT, 'ledger refused'); END").has_value());
    }
    auto refused = backtest_batch(c, config(), {"EURUSD"}, true);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(bars_asked.empty());
    ASSERT_TRUE((*refused)[0].result);
    EXPECT_EQ((*refused)[0].result->warnings.back(), kTrialCountUnknown);
    auto sweep = backtest_sweep(c, config(), "threshold", {0.2, 0.4});
    ASSERT_TRUE(sweep);
    EXPECT_EQ(parse_json(*sweep).value().size(), 2u);

    auto empty = backtest_batch(c, config(), {}, false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(batch_rows_json(*empty), "[]");
}

}  // namespace
}  // namespace corvane::app
