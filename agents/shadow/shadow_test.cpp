#include "agents/shadow/shadow.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::shadow {
namespace {

// The runner's statements, as they write the rows read here.
constexpr std::string_view kInsertRun =
    "INSERT INTO shadow_runs (kind, name, rule_id, version_id, config, config_hash, symbols, tf, start_time, "
    "start_note, expect, created_ms, app_version, sim_version, market_costs) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
constexpr std::string_view kInsertLane =
    "INSERT INTO shadow_lanes (run_id, symbol, state, last_bar, last_step_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (run_id, symbol) DO UPDATE SET state = excluded.state, "
    "last_bar = COALESCE(excluded.last_bar, shadow_lanes.last_bar), last_step_ms = excluded.last_step_ms";
constexpr std::string_view kInsertTrade =
    "INSERT OR IGNORE INTO shadow_trades (run_id, symbol, side, entry_time, exit_time, entry, exit, stop, target, r, "
    "pnl_pct, bars, reason, mfe_r, mae_r, caught_up, recorded_ms) "
    "VALUES (?1, ?2, 'buy', ?3, ?3, 1, 1, 1, 1, ?4, 0, 1, 'target', 0, 0, 0, 1)";
constexpr std::string_view kInsertGap =
    "INSERT OR IGNORE INTO shadow_gaps (run_id, symbol, kind, from_time, to_time, bars, recorded_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::string_view kOpen =
    R"({"side":"buy","entry_time":"2024.01.02 10:00","entry":1.1,"stop":1.09,"initial_stop":1.09,"target":1.12,)"
    R"("stop_kind":"atr","bars":3,"open_r":0.4,"mfe_r":0.6,"mae_r":-0.2})";

class ShadowTest : public records::testing::HistoryDbTest {
protected:
    std::int64_t run(std::string_view tf = "H1", std::int64_t start = 0, std::string expect = "{}",
                     std::optional<std::string> costs = std::nullopt, std::string kind = "rule_version",
                     std::int64_t created = 5) {
        auto g = shared_->lock();
        auto st = g.db().prepare(kInsertRun);
        EXPECT_TRUE(st.has_value());
        st->bind_all(kind, std::string("Breakout"), std::optional<std::int64_t>(1), std::optional<std::int64_t>(2),
                     std::string(R"({"name":"x"})"), std::string("abc"), std::string(R"(["EURUSD"])"), std::string(tf),
                     start, std::string("note"), expect, created, std::string("0.5.76"), std::int64_t{2}, costs);
        EXPECT_TRUE(st->run().has_value()) << g.db().last_error();
        return g.db().last_insert_rowid();
    }
    void lane(std::int64_t run_id, std::string_view symbol, std::string state, std::optional<std::int64_t> last_bar = {},
              std::optional<std::int64_t> step_ms = {}) {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().run(kInsertLane, run_id, std::string(symbol), state, last_bar, step_ms).has_value())
            << g.db().last_error();
    }
    void trade(std::int64_t run_id, std::int64_t t, double r) {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().run(kInsertTrade, run_id, std::string("EURUSD"), t, r).has_value()) << g.db().last_error();
    }
    void gap(std::int64_t run_id, std::string kind, std::int64_t from, std::int64_t bars) {
        auto g = shared_->lock();
        ASSERT_TRUE(
            g.db().run(kInsertGap, run_id, std::string("EURUSD"), kind, from, from + 1, bars, std::int64_t{1}).has_value());
    }
    ShadowSummary summary(std::int64_t id) {
        auto g = shared_->lock();
        auto r = shadow_run_by_id(g.db(), id);
        EXPECT_TRUE(r.has_value() && r->has_value());
        auto s = summarize_shadow_run(g.db(), **r);
        EXPECT_TRUE(s.has_value()) << s.error().message;
        return *s;
    }
    void exec(std::string_view sql) {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().exec(sql).has_value()) << g.db().last_error();
    }
};

TEST_F(ShadowTest, RunsListNewestFirstWithLenientJsonColumns) {
    {
        auto g = shared_->lock();
        EXPECT_TRUE(list_shadow_runs(g.db())->empty());
    }
    run("H1", 0, "{}", std::nullopt, "rule_version", 300);
    run("H4", 86400, R"({"trades":3,"trades":4})", "[]", "portfolio", 200);
    auto third = run("D1", 60, R"({"kind":"backtest","id":7,"expectancy_r":0.25,"later":true,"notes":["a"]})",
                     R"([{"symbol":"EURUSD","costs":{"spread_points":12},"source":"measured","unknown":["swap"]}])");
    exec(fmt::format("UPDATE shadow_runs SET stopped_ms = 99 WHERE id = {}", third));
    auto g = shared_->lock();
    auto runs = list_shadow_runs(g.db());
    ASSERT_TRUE(runs.has_value());
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ((*runs)[0].timeframe, "D1");
    EXPECT_EQ((*runs)[2].timeframe, "H1");
    EXPECT_EQ((*runs)[2].start, "1970.01.01 00:00");
    EXPECT_EQ((*runs)[2].expect, Expectation{});
    EXPECT_TRUE((*runs)[2].market_costs.empty());
    EXPECT_EQ((*runs)[1].expect, Expectation{});  // key given twice
    EXPECT_TRUE((*runs)[1].market_costs.empty());
    const auto& d1 = (*runs)[0];
    EXPECT_EQ(d1.stopped_ms, 99);
    EXPECT_EQ(d1.expect.kind, "backtest");
    EXPECT_EQ(d1.expect.id, 7);
    EXPECT_EQ(d1.expect.expectancy_r, 0.25);
    EXPECT_EQ(d1.expect.notes, std::vector<std::string>{"a"});
    ASSERT_EQ(d1.market_costs.size(), 1u);
    EXPECT_EQ(d1.market_costs[0].costs.spread_points, 12);
    EXPECT_EQ(d1.symbols, std::vector<std::string>{"EURUSD"});
    EXPECT_EQ(d1.config["name"], "x");
}

TEST_F(ShadowTest, RowOfTheWrongStorageClassFailsTheListing) {
    run();
    exec("PRAGMA ignore_check_constraints = ON");
    exec("INSERT INTO shadow_runs (kind, name, config, config_hash, symbols, tf, start_time, created_ms, sim_version) "
         "VALUES ('rule_version', 'x', '{}', '', '[]', 'H1', 1.5, 1, 2)");
    auto g = shared_->lock();
    auto runs = list_shadow_runs(g.db());
    ASSERT_FALSE(runs.has_value());
    EXPECT_EQ(runs.error().message, "Invalid column type Real at index: 9, name: start_time");
}

TEST_F(ShadowTest, LanesInByteOrderWithWholeStateFallback) {
    auto id = run();
    lane(id, "USDJPY", std::string(R"({"open":)") + std::string(kOpen) + "}", 1700000000, 5);
    lane(id, "EURUSD", R"({"open":{"side":"buy"},"revised":3})", 0);  // broken open: whole state default
    lane(id, "*", R"({"positions":[["EURUSD",0.5]],"open":null})");
    auto g = shared_->lock();
    auto lanes = list_shadow_lanes(g.db(), id);
    ASSERT_TRUE(lanes.has_value());
    ASSERT_EQ(lanes->size(), 3u);
    EXPECT_EQ((*lanes)[0].symbol, "*");
    EXPECT_EQ((*lanes)[0].state.positions, (std::vector<std::pair<std::string, double>>{{"EURUSD", 0.5}}));
    EXPECT_EQ((*lanes)[0].last_bar_text, "");
    EXPECT_EQ((*lanes)[1].symbol, "EURUSD");
    EXPECT_EQ((*lanes)[1].state, LaneState{});
    EXPECT_EQ((*lanes)[1].last_bar_text, "1970.01.01 00:00");
    ASSERT_TRUE((*lanes)[2].state.open.has_value());
    EXPECT_FALSE((*lanes)[2].state.open->exit_next_open.has_value());
    EXPECT_EQ((*lanes)[2].last_step_ms, 5);
    EXPECT_TRUE(list_shadow_lanes(g.db(), id + 1)->empty());

    auto with_null = std::string(kOpen);
    with_null.insert(with_null.size() - 1, R"(,"exit_next_open":null)");
    EXPECT_EQ(**open_trade_from_json(with_null), **open_trade_from_json(kOpen));
    EXPECT_FALSE(open_trade_from_json("null")->has_value());
    EXPECT_FALSE(queued_entry_from_json(R"({"side":"buy"})").has_value());
    EXPECT_EQ(*lane_state_from_json("{}"), LaneState{});
    EXPECT_FALSE(lane_state_from_json(R"({"revised":1,"revised":2})").has_value());
}

TEST_F(ShadowTest, SummaryStatusesAndFigures) {
    // Waiting with nothing recorded: the default waiting line.
    auto waiting = run("H1", 1704189600);
    auto s = summary(waiting);
    EXPECT_EQ(s.status, "waiting");
    EXPECT_EQ(s.status_text, "Waiting for the first H1 bar after 2024.01.02 10:00.");
    EXPECT_EQ(s.trades, 0u);
    EXPECT_EQ(s.net_r, 0);
    EXPECT_EQ(s.last_bar, "");
    EXPECT_FALSE(s.last_step_ms.has_value());

    // The first non-empty waiting text of the lanes, in lane order.
    auto noted = run();
    lane(noted, "AUDUSD", "{}");
    lane(noted, "EURUSD", R"({"waiting":"Waiting for the first H1 bar after the start (x)."})");
    EXPECT_EQ(summary(noted).status_text, "Waiting for the first H1 bar after the start (x).");

    // Lane errors before and after a bar was read; the portfolio lane's error stands alone, first.
    auto errs = run();
    lane(errs, "EURUSD", R"({"error":"no prices"})");
    lane(errs, "GBPUSD", "{}");
    EXPECT_EQ(summary(errs).status, "error");
    EXPECT_EQ(summary(errs).status_text, "EURUSD: no prices");
    lane(errs, "GBPUSD", "{}", 1600000000, 7);
    lane(errs, "*", R"({"error":"portfolio stalled"})", std::nullopt, 9);
    s = summary(errs);
    EXPECT_EQ(s.status, "running");
    EXPECT_EQ(s.status_text, "Running; portfolio stalled; EURUSD: no prices");
    EXPECT_EQ(s.last_step_ms, 9);

    // Open positions, revised counters, trades and gaps.
    auto busy = run();
    lane(busy, "*", R"({"positions":[["EURUSD",0.2],["GBPUSD",0.0],["USDJPY",-0.0000000001]],"revised":1})", 1600000000);
    lane(busy, "EURUSD", std::string(R"({"open":)") + std::string(kOpen) + R"(,"revised":2,"positions":[["X",1]]})",
         1700000000);
    lane(busy, "GBPUSD", "{}");
    trade(busy, 1, 0.125);
    trade(busy, 2, 0.0);
    gap(busy, "missing", 1, 3);
    gap(busy, "missing", 2, 4);
    gap(busy, "caught_up", 3, 2);
    s = summary(busy);
    EXPECT_EQ(s.status, "running");
    EXPECT_EQ(s.status_text, "Running: last bar read 2023.11.14 22:13.");
    EXPECT_EQ(s.last_bar, "2023.11.14 22:13");
    EXPECT_EQ(s.open, 2u);
    EXPECT_EQ(s.revised, 3u);
    EXPECT_EQ(s.trades, 2u);
    EXPECT_DOUBLE_EQ(s.net_r, 0.13);
    EXPECT_EQ(s.missing_bars, 7u);
    EXPECT_EQ(s.caught_up_bars, 2u);

    auto negative = run();
    trade(negative, 1, -0.125);
    trade(negative, 2, 0.0);
    EXPECT_DOUBLE_EQ(summary(negative).net_r, -0.13);

    // A stopped run says so whatever its lanes hold.
    exec(fmt::format("UPDATE shadow_runs SET stopped_ms = 1 WHERE id = {}", errs));
    EXPECT_EQ(summary(errs).status, "stopped");
    EXPECT_EQ(summary(errs).status_text, "Stopped: kept as a record.");

    auto all = list_shadow_summaries(*shared_);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 5u);
    EXPECT_EQ(all->front().run.id, negative);
    auto json = shadow_summaries_json(*all);
    EXPECT_NE(json.find(R"("status":"stopped","status_text":"Stopped: kept as a record.","trades":0,"net_r":0.0,)"),
              std::string::npos)
        << json;
}

TEST_F(ShadowTest, SummaryEndsOnADatabaseError) {
    auto id = run();
    exec("DROP TABLE shadow_gaps");
    auto g = shared_->lock();
    auto r = shadow_run_by_id(g.db(), id);
    auto s = summarize_shadow_run(g.db(), **r);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, "no such table: shadow_gaps");
}

}  // namespace
}  // namespace corvane::shadow
