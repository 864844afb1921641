// Costs from MetaTrader end to end inside the process: the real engine, the simulated Expert
// Advisor answering QUOTE as a terminal does, and a real history.db.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "agents/records/test_db.hpp"
#include "app/mt_costs/costs_commands.hpp"
#include "core/json/json.hpp"
#include "engine/queue/queue.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::sim_ea {
namespace {

class CostsFill : public records::testing::HistoryDbTest {
protected:
    engine::EngineFixture fx;
    std::atomic<bool> stop{false};
    std::atomic<bool> polling{true};
    std::mutex poll_mu;
    std::thread poller;
    app::CostsContext context;

    void SetUp() override {
        HistoryDbTest::SetUp();
        fx.sim.set_time_s(1741356000 + 1800);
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
        context = app::engine_costs_context(fx.engine,
                                            std::shared_ptr<records::SharedDb>(&shared(), [](records::SharedDb*) {}));
        context.now_ms = [] { return std::int64_t{1'780'000'000'000}; };
        while (!engine::ea_online(*fx.engine)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        stop = true;
        poller.join();
        HistoryDbTest::TearDown();
    }
    Json fill(std::vector<std::string> symbols) {
        auto rows = app::costs_fill_from_mt(context, symbols);
        EXPECT_TRUE(rows) << rows.error().message;
        return rows ? *parse_json(*rows) : Json();
    }
    void quotes(const std::string& json) {
        auto sc = read_scenario(R"({"quotes":)" + json + "}");
        ASSERT_TRUE(sc.has_value()) << sc.error().message;
        fx.sim.set_scenario(*sc);
    }
};

TEST_F(CostsFill, LiveStoredAndRefusedQuotes) {
    auto rows = fill({" eurusd ", "", "XAUUSD"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["symbol"], "EURUSD");
    EXPECT_EQ(rows[0]["live"], true);
    EXPECT_EQ(rows[0]["spread"]["value"], 20.0);
    EXPECT_EQ(rows[0]["spread"]["source"], "typical of 1 quote the app recorded (routine worst hour 20 points)");
    EXPECT_EQ(rows[0]["swap_long"]["value"], -6.5);
    EXPECT_EQ(rows[0]["swap_short"]["source"], "MetaTrader's symbol data, just read");
    EXPECT_EQ(rows[0]["swap_note"], "");
    EXPECT_TRUE(rows[0]["triple_swap_day"].is_null());
    EXPECT_EQ(rows[1]["spread"]["value"], 30.0);
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'mt_costs:EURUSD'"),
              R"({"at_ms":1780000000000,"spread_points":20.0,"swap_unit":"POINTS","swap_long":-6.5,"swap_short":1.2})");
    auto quote_lines = [&] {
        int n = 0;
        for (const auto& line : fx.sim.received()) n += line.starts_with("QUOTE|");
        return n;
    };
    EXPECT_EQ(quote_lines(), 2);

    // Fields left out or unreadable, another unit, a refused quote.
    quotes(R"({"EURUSD":{"err":true},"XAUUSD":{"drop":["SWAP_UNIT"],"garble":["BID"]}})");
    rows = fill({"EURUSD", "XAUUSD", "GBPUSD"});
    EXPECT_EQ(rows[0]["live"], false);
    EXPECT_EQ(rows[0]["swap_long"]["source"], "MetaTrader's symbol data, last read (it can change daily)");
    EXPECT_EQ(rows[0]["swap_note"], "MetaTrader didn't return a quote for EURUSD just now. Not connected now: this is the "
                                    "last swap read; brokers change swaps often.");
    EXPECT_EQ(rows[1]["live"], true);
    EXPECT_EQ(rows[1]["swap_note"], "This EA doesn't report swaps (it needs Gantrel 2.25 or later): unknown.");
    EXPECT_TRUE(rows[1]["swap_long"].is_null());
    EXPECT_EQ(rows[2]["spread_note"], "No spread recorded for this market yet and MetaTrader isn't connected: unknown.");
    EXPECT_EQ(rows[2]["swap_note"], "MetaTrader didn't return a quote for GBPUSD just now. MetaTrader isn't connected "
                                    "and this market's swap was never read: unknown.");
    quotes(R"({"EURUSD":{"swap_unit":"money","swap_long":"-1.5"}})");
    rows = fill({"EURUSD"});
    EXPECT_TRUE(rows[0]["swap_long"].is_null());
    EXPECT_TRUE(rows[0]["swap_note"].get<std::string>().ends_with("(3 per side needed): unknown. Enter it in points "
                                                                  "yourself if you know it."));

    EXPECT_EQ(app::costs_fill_from_mt(context, std::vector<std::string>(25, "")).error().message,
              "at most 24 markets at once");
    EXPECT_EQ(app::costs_fill_from_mt(context, {"EURUSD|CLOSE"}).error().message,
              "that isn't a symbol MetaTrader could have");
    EXPECT_TRUE(fill(std::vector<std::string>(24, " ")).empty());

    // Offline: stored readings only, nothing sent.
    {
        std::lock_guard lk(poll_mu);
        polling = false;
    }
    fx.clock->advance_ms(60'000);
    const int sent = quote_lines();
    rows = fill({"XAUUSD"});
    EXPECT_EQ(rows[0]["live"], false);
    EXPECT_EQ(rows[0]["swap_note"], "This EA doesn't report swaps (it needs Gantrel 2.25 or later): unknown.");
    EXPECT_EQ(quote_lines(), sent);
}

}  // namespace
}  // namespace corvane::sim_ea
