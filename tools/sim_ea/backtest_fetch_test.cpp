// The backtest job's history top-up end to end inside the process: the real engine, the simulated
// Expert Advisor answering BARS, and a real history.db.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agents/indicators/test_bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "app/commands/metatrader_link.hpp"
#include "app/tools/backtest_tools.hpp"
#include "app/tools/tools_pool.hpp"
#include "engine/queue/queue.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::sim_ea {
namespace {

class BacktestFetch : public records::testing::HistoryDbTest {
protected:
    engine::EngineFixture fx;
    std::atomic<bool> stop{false};
    std::thread poller;
    app::ToolsContext context;
    std::mutex mu;
    std::vector<std::string> progress;

    void SetUp() override {
        HistoryDbTest::SetUp();
        fx.sim.set_time_s(1741356000 + 1800);
        poller = std::thread([this] {
            while (!stop)
                if (!fx.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        context.history_db = std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {});
        context.pool = std::make_shared<app::ToolsPool>(2);
        context.link = commands::metatrader_link(fx.engine);
        context.progress = [this](std::string_view task, std::string_view text, std::uint64_t done, std::uint64_t total) {
            std::lock_guard lk(mu);
            progress.push_back(fmt::format("{} {} {}/{}", task, text, done, total));
        };
        context.now_ms = [] { return std::int64_t{1'780'000'000'000}; };
        while (!engine::ea_online(*fx.engine)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        stop = true;
        poller.join();
        HistoryDbTest::TearDown();
    }
    int bars_lines() {
        int n = 0;
        for (const auto& line : fx.sim.received()) n += line.starts_with("BARS|EURUSD|H1");
        return n;
    }
    static backtest_model::StrategyConfig config() {
        backtest_model::StrategyConfig c;
        c.symbol = "EURUSD";
        backtest_model::SignalRule s;
        s.id = "supertrend";
        c.signals = {s};
        return c;
    }
};

TEST_F(BacktestFetch, AsksForBarsOnlyBelowAThirdOfTheNeed) {
    auto bars = indicators::testing::make_bars(1999);
    ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "H1", 5, "CSV import", bars, 1).has_value());
    auto run = app::backtest_job(context, config(), false, true, std::nullopt);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    const int asked = bars_lines();
    EXPECT_GT(asked, 0);  // 1999 cached: below a third of 6000
    EXPECT_NE(std::find(progress.begin(), progress.end(),
                        "backtest Downloading EURUSD H1 history: 500 of 6000 bars 500/6000"),
              progress.end());
    EXPECT_EQ(progress.back(), "backtest Done 1/1");

    run = app::backtest_job(context, config(), false, true, std::nullopt);  // now more than 2000 cached
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(bars_lines(), asked);
}

}  // namespace
}  // namespace corvane::sim_ea
