// Trade management and alerts: the bar test of a price alert over 650 bars (MACD and RSI kinds),
// the trade-rules overview of 500 managed trades and 20 presets, storing an alert and recording a
// fire with the trim to 500 fires, rule validation with the plan text, and the plan timing labels
// of a day with 1,000 trades. The records database is a WAL file opened as the application opens
// it (synchronous = NORMAL).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/day_labels/timing_labels.hpp"
#include "agents/price_alerts/store.hpp"
#include "agents/price_alerts/wording.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"
#include "agents/trade_rules/overview.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

std::unique_ptr<records::SharedDb> open_db(const char* name) { return bench::open_db("trade_mgmt_bench", name); }

std::vector<price_alerts::AlertBar> bars(std::size_t n) {
    std::vector<price_alerts::AlertBar> out;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = 1.1 + 0.01 * std::sin(static_cast<double>(i) / 7.0);
        out.push_back({"2026.01.02 10:00", c - 0.0005, c + 0.001, c - 0.001, c});
    }
    return out;
}

void BM_EvaluateBarAlert(benchmark::State& state, const char* kind) {
    const auto b = bars(650);
    price_alerts::AlertRow a;
    a.kind = kind;
    a.level = 50;
    a.timeframe = "H1";
    for (auto _ : state) benchmark::DoNotOptimize(price_alerts::evaluate_bar_alert(a, b));
}
BENCHMARK_CAPTURE(BM_EvaluateBarAlert, macd, "macd_cross_up")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EvaluateBarAlert, rsi, "rsi_above")->Unit(benchmark::kMicrosecond);

records::SharedDb& overview_db() {
    static auto db = [] {
        auto d = open_db("trade_rules_bench");
        auto g = d->lock();
        (void)g->exec("BEGIN");
        for (int i = 0; i < 18; ++i) {
            trade_rules::Rules r;
            r.be_at = 1 + i * 0.1;
            r.trail = trade_rules::Trail::Atr;
            r.partial1_pct = 30;
            r.partial1_r = 1.5;
            r.time_stop_hours = 24;
            (void)trade_rules::save_preset(g.db(), {std::nullopt, fmt::format("Preset {}", i), r}, 1);
        }
        for (int i = 0; i < 500; ++i)
            (void)g->run("INSERT INTO trade_rule_trades (ticket, preset_id, picked_by, symbol, side, open_price, point, "
                         "initial_sl, seen, first_seen_ms) VALUES (?1, ?2, 'default', 'EURUSD', ?3, 1.1, 0.00001, ?4, 1, 1)",
                         1000 + i, 1 + i % 20, i % 2 ? "BUY" : "SELL", i % 2 ? 1.09 : 1.11);
        (void)g->exec("COMMIT");
        return d;
    }();
    return *db;
}

void BM_TradeRulesOverview(benchmark::State& state) {
    auto& db = overview_db();
    for (auto _ : state) benchmark::DoNotOptimize(trade_rules::build_trade_rules_overview(db, 20261105));
}
BENCHMARK(BM_TradeRulesOverview)->Unit(benchmark::kMillisecond);

// The answer's text of the same overview (the JSON writer of core/).
void BM_TradeRulesOverviewJson(benchmark::State& state) {
    const auto ov = trade_rules::build_trade_rules_overview(overview_db(), 20261105);
    for (auto _ : state) benchmark::DoNotOptimize(trade_rules::overview_json(ov));
}
BENCHMARK(BM_TradeRulesOverviewJson)->Unit(benchmark::kMillisecond);

struct AlertDb {
    std::unique_ptr<records::SharedDb> db = open_db("price_alerts_bench");
    price_alerts::AlertRow rearm;
    std::int64_t at = 1;
};

AlertDb& alert_db() {
    static AlertDb a = [] {
        AlertDb x;
        price_alerts::NewAlert n;
        n.symbol = "EURUSD";
        n.kind = "cross_above";
        n.level = 1.2;
        n.every_time = true;
        x.rearm = *price_alerts::store_alert(*x.db, n, 1.1, "app", 1);
        for (int i = 0; i < 500; ++i) (void)price_alerts::record_alert_fire(*x.db, x.rearm, "t", "b", x.at++, 1.2);
        return x;
    }();
    return a;
}

void BM_StoreAlert(benchmark::State& state) {
    auto& a = alert_db();
    price_alerts::NewAlert edit;
    edit.id = a.rearm.id;
    edit.symbol = "EURUSD";
    edit.kind = "cross_above";
    edit.every_time = true;
    double level = 1.2;
    for (auto _ : state) {
        edit.level = (level += 0.0001);
        benchmark::DoNotOptimize(price_alerts::store_alert(*a.db, edit, 1.1, "app", 2));
    }
}
BENCHMARK(BM_StoreAlert)->Unit(benchmark::kMicrosecond);

void BM_RecordAlertFireWithTrim(benchmark::State& state) {
    auto& a = alert_db();
    for (auto _ : state) benchmark::DoNotOptimize(price_alerts::record_alert_fire(*a.db, a.rearm, "t", "b", a.at++, 1.2));
}
BENCHMARK(BM_RecordAlertFireWithTrim)->Unit(benchmark::kMicrosecond);

void BM_ValidateAndPlanText(benchmark::State& state) {
    trade_rules::Rules r;
    r.trail = trade_rules::Trail::Atr;
    r.partial1_pct = 50;
    r.partial1_r = 2;
    r.be_after_partial = true;
    r.time_stop_hours = 48;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trade_rules::validate_rules(r));
        benchmark::DoNotOptimize(trade_rules::plan_text(r));
    }
}
BENCHMARK(BM_ValidateAndPlanText)->Unit(benchmark::kMicrosecond);

void BM_PlanTimingLabels(benchmark::State& state) {
    day_labels::DayTrading t;
    const std::int64_t day = 1'767'225'600'000;
    for (int i = 0; i < 500; ++i) t.closed_on_day_open_ms.push_back(day - 1000 + i * 60'000);
    for (int i = 0; i < 400; ++i) t.opened_on_day_open_ms.push_back(day + i * 90'000);
    for (int i = 0; i < 100; ++i) t.position_ms.push_back(day + i * 1000);
    const day_labels::DayBounds bounds{day, day + 86'400'000, 7200};
    for (auto _ : state) benchmark::DoNotOptimize(day_labels::plan_timing_labels(t, bounds, day));
}
BENCHMARK(BM_PlanTimingLabels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
