#include "agents/exec_quality/drift.hpp"

#include <gtest/gtest.h>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/records/test_db.hpp"
#include "agents/trade_filter/query.hpp"

namespace corvane::exec_quality {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMonday = 1'704'067'200'000;  // 2024-01-01 00:00 UTC
constexpr std::int64_t kNow = kMonday + 14 * kDay + 12 * 3'600'000;

TEST(ReadMarketCosts, FormsAndRefusals) {
    auto list = read_market_costs(R"( [{"symbol":"eurusd","costs":{"spread_points":3},"unknown":["swap"],"x":1},
                                       ["GBPUSD", {"slippage_points":1.5}]] )");
    ASSERT_TRUE(list.has_value()) << list.error().message;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].symbol, "eurusd");
    EXPECT_EQ((*list)[0].costs.spread_points, 3.0);
    EXPECT_EQ((*list)[0].costs.slippage_points, 2.0);  // the Costs default
    EXPECT_EQ((*list)[0].unknown, std::vector<std::string>{"swap"});
    EXPECT_EQ((*list)[1].costs.slippage_points, 1.5);
    EXPECT_TRUE(read_market_costs("[]")->empty());
    for (const char* bad : {R"([{"symbol":"A","symbol":"B"}])", R"([["A",{},"",[],5]])", R"([{"symbol":1}])", R"([1])",
                            R"({"symbol":"A"})", "[] x"})
        EXPECT_FALSE(read_market_costs(bad).has_value()) << bad;
}

class DriftDb : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
            "(7, 'MT5', 'Demo', '70', 'USD', 'bridge', 1)");
        run("INSERT INTO bar_series (symbol, tf, digits, updated_at) VALUES ('EURUSD', 'H1', 4, 1), "
            "('GBPUSD', 'H1', 4, 1)");
    }
    void rule(int id, std::string_view name, std::string_view costs, std::string_view symbols = "[]", int enabled = 1) {
        run(fmt::format("INSERT INTO rules (id, created_at, name, config, symbols, enabled) VALUES ({}, 1, '{}', "
                        "'{{\"costs\":{}}}', '{}', {})",
                        id, name, costs, symbols, enabled));
    }
    void shadow(int id, std::string_view kind, std::string_view config, std::string_view symbols,
                std::string_view market_costs = "NULL", std::string_view stopped = "NULL") {
        run(fmt::format("INSERT INTO shadow_runs (id, kind, name, config, config_hash, symbols, tf, start_time, "
                        "created_ms, sim_version, market_costs, stopped_ms) VALUES ({}, '{}', 'S{}', '{}', 'h', '{}', "
                        "'H1', 0, 0, 1, {}, {})",
                        id, kind, id, config, symbols, market_costs, stopped));
    }
    // n fills of one symbol, spread and slippage each.
    void fills(std::string_view symbol, int n, double spread, double slip, int first_ticket) {
        for (int i = 0; i < n; ++i)
            run(fmt::format("INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, "
                            "spread_points) VALUES ({}, {}, '{}', 'BUY', 1, 1, {}, {})",
                            first_ticket + i, kNow - kDay, symbol, slip, spread));
    }
    // A BUY held one night (Monday to Tuesday), 10 points for `profit`.
    void trade(int id, std::string_view symbol, double profit, double swap, double commission, int open_day = 7) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, swap, commission, open_ms, close_ms, seen_ms) VALUES ({}, 7, "
                        "'mt5_close', {}, '{}', 'BUY', 0.1, 1.1000, 1.1010, {}, {}, {}, {}, {}, 1)",
                        id, 9000 + id, symbol, profit, swap, commission, kMonday + open_day * kDay,
                        kMonday + (open_day + 1) * kDay));
    }
    std::vector<CostDrift> drift() {
        trade_filter::TradeFilterContext clock;
        clock.now_ms = kNow;
        return cost_drift(shared(), clock, kNow);
    }
};

TEST_F(DriftDb, NoSubjectsNoFindings) {
    fills("EURUSD", 10, 9.0, 9.0, 1);
    rule(1, "off", R"({"spread_points":0.5})", "[]", 0);
    shadow(2, "rule_version", R"({"costs":{"spread_points":0.5}})", "[]", "NULL", "5");
    EXPECT_TRUE(drift().empty());
    EXPECT_TRUE(load_cost_subjects(shared()).empty());
}

TEST_F(DriftDb, SpreadSlippageAndCommissionFindings) {
    rule(1, "Breakout", R"({"spread_points":0.9,"slippage_points":4.0,"commission_points":0})", R"(["eurusd"])");
    fills("EURUSD", 12, 1.9, 3.0, 1);
    fills("GBPUSD", 4, 9.0, 9.0, 100);  // four fills: never a finding
    for (int i = 0; i < 5; ++i) trade(i + 1, "EURUSD", 10, 0, -1.5);
    auto got = drift();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].what, "commission");
    EXPECT_EQ(got[0].text, "EURUSD commission: about 1.5 points per round trip (5 closed records, last 30 days); your "
                           "rule \"Breakout\" assumes 0.0. Its test results may look better than live trading would.");
    EXPECT_EQ(got[1].what, "spread");  // 1.9 against 0.9: exactly 1.0 more, still a finding
    EXPECT_EQ(got[1].text, "EURUSD spread: you paid 1.9 points on average (12 fills, last 30 days); your rule "
                           "\"Breakout\" assumes 0.9. Its test results may look better than live trading would.");
    EXPECT_TRUE(got[1].higher);
    EXPECT_EQ(got[1].n, 12u);
    EXPECT_EQ(got[2].what, "slippage");
    EXPECT_FALSE(got[2].higher);
    EXPECT_EQ(got[2].text, "EURUSD slippage: your entries averaged +3.0 points against the quote (12 fills, last 30 "
                           "days); your rule \"Breakout\" assumes 4.0, more than that: its test was cautious here.");
}

TEST_F(DriftDb, SubjectsFromShadowRunsAndUnreadableSettings) {
    run("INSERT INTO rules (id, created_at, name, config, symbols, enabled) VALUES (3, 1, 'Broken', 'not json', '[]', 1)");
    shadow(4, "rule_version", R"({"costs":{"spread_points":1.0}})", R"({"not":"a list"})",
           R"('[{"symbol":"gbpusd","costs":{"spread_points":3.0},"unknown":["swap"]},{"symbol":"GBPUSD","costs":{"spread_points":3.5}}]')");
    shadow(5, "portfolio",
           R"({"symbols":["eurusd"," gbpusd"],"default_costs":{"spread_points":2,"swap_known":true,"swap_long_points":-1},"costs":{"eurusd":{"spread_points":3,"triple_swap_day":4}}})",
           "[]");
    shadow(6, "portfolio", R"({"rule":{"speeds":[[1]]}})", "[]");
    auto subjects = load_cost_subjects(shared());
    ASSERT_EQ(subjects.size(), 2u);  // the broken rule and the unreadable portfolio are left out
    EXPECT_EQ(subjects[0].source, "shadow");
    EXPECT_TRUE(subjects[0].symbols.empty());
    EXPECT_EQ(subjects[0].market_costs.at("GBPUSD")[0], 3.5);  // the later entry wins
    EXPECT_TRUE(subjects[0].market_swaps.at("GBPUSD").known);
    EXPECT_EQ(subjects[1].symbols, (std::vector<std::string>{"EURUSD", " GBPUSD"}));
    EXPECT_EQ(subjects[1].costs[0], 2.0);
    EXPECT_TRUE(subjects[1].swap.known);
    EXPECT_EQ(subjects[1].market_swaps.at("EURUSD").triple_night, 4);
    EXPECT_FALSE(subjects[1].market_swaps.at("EURUSD").known);  // a market's own costs: the SymbolCosts default

    fills("GBPUSD", 5, 3.0, 2.0, 1);
    fills("EURUSD", 5, 3.0, 2.0, 100);
    auto got = drift();
    // Shadow 4: GBPUSD checked with its own 3.5 (no finding), EURUSD with the configuration's 1.0.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].symbol, "EURUSD");
    EXPECT_EQ(got[0].source_id, 4);
}

TEST_F(DriftDb, SwapFindingsAndNotes) {
    rule(1, "Carry", R"({"swap_long_points":-2.0,"swap_short_points":0})");
    for (int i = 0; i < 5; ++i) trade(i + 1, "EURUSD", 10, -1.2, 0);
    trade(10, "GBPUSD", 10, -1.0, 0);
    trade(11, "GBPUSD", 10, -1.0, 0);
    trade(12, "GBPUSD", 0, -1.0, 0);  // no money per point
    trade(13, "GBPUSD", 10, -1.0, 0, 9);
    run("UPDATE closed_trades SET close_ms = open_ms + 3600000 WHERE id = 13");  // now intraday
    auto got = swap_drift(shared(), kNow);
    ASSERT_EQ(got.findings.size(), 1u);
    EXPECT_FALSE(got.findings[0].higher);
    EXPECT_EQ(got.findings[0].measured, -1.2);
    EXPECT_EQ(got.findings[0].text,
              "EURUSD swap on longs: your trades were paying 1.2 points a night on average (5 trades held overnight, "
              "last 30 days); your rule \"Carry\" assumes paying 2.0 points a night, more than that: its test was "
              "cautious here.");
    EXPECT_EQ(got.notes, std::vector<std::string>{"GBPUSD swap on longs: not measured; 2 of your 3 trades held overnight "
                                                  "in the last 30 days could be turned into points (5 needed)."});
    // The swap findings join the drift list.
    auto all = drift();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].what, "swap");
}

TEST_F(DriftDb, AtMostThirtyHigherFirst) {
    rule(1, "Wide", R"({"spread_points":2.0,"slippage_points":0})");
    int ticket = 1;
    for (int i = 0; i < 20; ++i, ticket += 5) fills(fmt::format("A{:02}", i), 5, 4.0, 0, ticket);
    for (int i = 0; i < 15; ++i, ticket += 5) fills(fmt::format("B{:02}", i), 5, 0.5, 0, ticket);
    auto got = drift();
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.front().symbol, "A00");
    EXPECT_TRUE(got[19].higher);
    EXPECT_EQ(got[20].symbol, "B00");
    EXPECT_FALSE(got[20].higher);
    EXPECT_EQ(got.back().symbol, "B09");
}

}  // namespace
}  // namespace corvane::exec_quality
