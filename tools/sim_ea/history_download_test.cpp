// The price-history download end to end inside the process: the real engine, the simulated
// Expert Advisor answering BARS as a terminal does, and a real history.db.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"
#include "app/commands/history_commands.hpp"
#include "app/commands/metatrader_link.hpp"
#include "app/tools/tools_job.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::sim_ea {
namespace {

class HistoryDownload : public records::testing::HistoryDbTest {
protected:
    engine::EngineFixture fx;
    std::atomic<bool> stop{false};
    std::atomic<bool> polling{true};
    std::mutex poll_mu;  // held for each poll: once taken after polling is off, no poll is under way
    std::thread poller;
    std::vector<std::string> progress;
    commands::HistoryContext context;

    void SetUp() override {
        HistoryDbTest::SetUp();
        fx.sim.set_time_s(1741356000 + 1800);  // 2025.03.07 14:30
        poller = std::thread([this] {
            while (!stop) {
                bool took = false;
                {
                    std::lock_guard lk(poll_mu);
                    took = polling && fx.poll();
                }
                if (!took) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        context.history_db = std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {});
        context.link = commands::metatrader_link(fx.engine);
        context.progress = [this](std::string_view task, std::string_view text, std::uint64_t done,
                                  std::uint64_t total) {
            progress.push_back(fmt::format("{} {} {}/{}", task, text, done, total));
        };
        context.now_ms = [] { return std::int64_t{1'780'000'000'000}; };
        // The first poll records the terminal's heartbeat.
        while (!engine::ea_online(*fx.engine)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        stop = true;
        poller.join();
        HistoryDbTest::TearDown();
    }
    Json download(std::vector<std::string> symbols, std::vector<std::string> tfs, std::uint64_t count) {
        auto rows = commands::download_history(context, symbols, tfs, count);
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? *parse_json(*rows) : Json();
    }
    std::vector<std::string> bars_lines() {
        std::vector<std::string> out;
        for (const auto& line : fx.sim.received())
            if (line.starts_with("BARS")) out.push_back(line);
        return out;
    }
};

TEST_F(HistoryDownload, TwoSymbolsTwoTimeframesPagedBy500) {
    Scenario sc;
    sc.bars.depth = 1200;
    fx.sim.set_scenario(sc);
    auto rows = download({"eurusd", " XAUUSD "}, {"h1", "D1"}, 1100);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["symbol"], "EURUSD");
    EXPECT_EQ(rows[0]["timeframe"], "H1");
    EXPECT_EQ(rows[0]["fetched"], 1100);
    EXPECT_EQ(rows[0]["cached"], 1100);
    EXPECT_EQ(rows[0]["available"], 1200);
    EXPECT_EQ(rows[0]["last"], "2025.03.07 14:00");
    EXPECT_TRUE(rows[0]["note"].is_null());
    EXPECT_EQ(rows[3]["symbol"], "XAUUSD");
    EXPECT_EQ(rows[3]["timeframe"], "D1");
    auto lines = bars_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "BARS|EURUSD|H1|500");
    EXPECT_EQ(lines[1], "BARS|EURUSD|H1|500|500");
    EXPECT_EQ(lines[2], "BARS|EURUSD|H1|100|1000");
    EXPECT_EQ(progress.front(), "download Downloading EURUSD H1 (1 of 4)… 0/4");
    EXPECT_EQ(progress[1], "download Downloading EURUSD H1: 500 of 1100 bars 500/1100");
    EXPECT_EQ(progress.back(), "download Done 4/4");
    auto series = market::list_bar_series(shared());
    ASSERT_EQ(series->size(), 4u);
    EXPECT_EQ((*series)[0].source, "MetaTrader");
    EXPECT_EQ((*series)[0].digits, 5u);
    EXPECT_EQ((*series)[2].digits, 2u);

    // The same range again logs nothing; a revised bar logs one row.
    download({"EURUSD"}, {"H1"}, 500);
    EXPECT_EQ(num("SELECT count(*) FROM bar_ingest_log"), 0);
    sc.bars.revised = true;
    fx.sim.set_scenario(sc);
    download({"EURUSD"}, {"H1"}, 500);
    EXPECT_EQ(num("SELECT count(*) FROM bar_ingest_log"), 1);
    EXPECT_EQ(num("SELECT revised FROM bar_ingest_log"), 1);
}

TEST_F(HistoryDownload, OldTerminalUnknownTimeframeAndUnreadableRows) {
    Scenario sc;
    sc.bars.paging = false;
    fx.sim.set_scenario(sc);
    auto rows = download({"EURUSD"}, {"H2", "M15"}, 2000);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["note"], "unknown timeframe H2");
    EXPECT_EQ(rows[0]["fetched"], 0);
    EXPECT_TRUE(rows[0]["available"].is_null());
    EXPECT_EQ(rows[1]["fetched"], 500);  // only the first chunk
    EXPECT_EQ(rows[1]["cached"], 500);
    EXPECT_TRUE(rows[1]["note"].get<std::string>().starts_with("The Gantrel EA is older than v2.22"));

    // Rows that don't read are skipped; paging follows what the terminal sent.
    sc.bars.paging = true;
    sc.bars.depth = 1200;
    sc.bars.unreadable_every = 100;
    fx.sim.set_scenario(sc);
    auto unreadable = download({"EURUSD"}, {"H1"}, 1100);
    EXPECT_EQ(unreadable[0]["fetched"], 1100);
    auto lines = bars_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "BARS|EURUSD|H1|500");
    EXPECT_EQ(lines[lines.size() - 3], "BARS|EURUSD|H1|500|500");    // 495 read of 500 sent
    EXPECT_EQ(lines[lines.size() - 2], "BARS|EURUSD|H1|110|1000");
    EXPECT_EQ(lines[lines.size() - 1], "BARS|EURUSD|H1|1|1110");
}

TEST_F(HistoryDownload, NotConnectedAndBusy) {
    {
        auto busy = app::ToolsBusyGuard::take();
        ASSERT_TRUE(busy);
        auto refused = commands::download_history(context, {"EURUSD"}, {"H1"}, 10);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Another download or backtest is running; wait for it to finish.");
        EXPECT_TRUE(progress.empty());
    }
    {
        std::lock_guard lk(poll_mu);
        polling = false;  // the terminal stops polling ...
    }
    fx.clock->advance_ms(60'000);  // ... and a minute later it counts as offline
    auto rows = download({"EURUSD", "XAUUSD"}, {"H1"}, 10);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) {
        EXPECT_EQ(r["note"], "MetaTrader is not connected");
        EXPECT_EQ(r["cached"], 0);
        EXPECT_EQ(r["first"], "");
    }
    EXPECT_FALSE(app::tools_busy());
    EXPECT_TRUE(download({}, {"H1"}, 10).empty());
    EXPECT_EQ(progress.back(), "download Done 0/0");
}

}  // namespace
}  // namespace corvane::sim_ea
