// The risk manager's hot paths: the order rule check, the snapshot checks on a 50-position book,
// sizing, and the challenge checks with the floors and the block reason.
#include <benchmark/benchmark.h>

#include <date/tz.h>

#include "engine/risk/challenge_check.hpp"
#include "engine/risk/order_check.hpp"
#include "engine/risk/sizing.hpp"
#include "engine/risk/snapshot_check.hpp"
#include "engine/risk/test_support.hpp"

namespace {

using namespace corvane::risk;
using corvane::risk::testing::eurusd_snapshot;
using corvane::risk::testing::order;
using corvane::risk::testing::position;

constexpr std::int64_t kNow = 1'767'614'400'000;  // Monday 12:00 UTC

struct RuleInputs {
    RiskLimits limits;
    std::vector<Blackout> blackouts;
};

RuleInputs rule_inputs() {
    RuleInputs in;
    for (unsigned d = 1; d <= 5; ++d) in.limits.sessions.push_back(Session{{d}, "07:00", "20:00"});
    for (int i = 0; i < 50; ++i) {
        // Fifty blackouts in force, none for EURUSD but the last.
        in.blackouts.push_back(Blackout{i, kNow - 60'000, kNow + 3'600'000, {"JPY"}, "BoJ", "calendar"});
    }
    in.blackouts.back().symbols = {"USD"};
    return in;
}

void BM_CheckNewOrderPass(benchmark::State& state) {
    auto in = rule_inputs();
    in.blackouts.back().symbols = {"CHF"};
    const auto* zone = date::locate_zone("America/New_York");
    auto request = order("EURUSD", 0.5, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_new_order(request, in.limits, {}, {}, in.blackouts, kNow, zone));
    }
}
BENCHMARK(BM_CheckNewOrderPass);

void BM_CheckNewOrderBlackoutRefusal(benchmark::State& state) {
    auto in = rule_inputs();
    const auto* zone = date::locate_zone("America/New_York");
    auto request = order("EURUSD", 0.5, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_new_order(request, in.limits, {}, {}, in.blackouts, kNow, zone));
    }
}
BENCHMARK(BM_CheckNewOrderBlackoutRefusal);

TerminalSnapshot fifty_positions() {
    auto snap = eurusd_snapshot();
    snap.equity = 1'000'000;
    snap.margin = 1000;
    const char* pairs[][3] = {{"GBPUSD", "GBP", "USD"}, {"USDJPY", "USD", "JPY"}, {"EURGBP", "EUR", "GBP"},
                              {"AUDUSD", "AUD", "USD"}, {"USDCAD", "USD", "CAD"}};
    for (int i = 0; i < 50; ++i) {
        const auto* p = pairs[i % 5];
        snap.rows.push_back(position(1000 + i, p[0], i % 2 ? "SELL" : "BUY", 0.1, 10.0 + i, p[1], p[2]));
    }
    corvane::risk::OrderMeasure m;
    m.side = corvane::engine::Side::Buy;
    m.vol = 0.1;
    m.risk = 10;
    m.status = RiskStatus::Ok;
    snap.order_measure = m;
    return snap;
}

void BM_SnapshotChecks50Positions(benchmark::State& state) {
    auto snap = fifty_positions();
    RiskLimits limits;
    limits.max_open_positions = 100;
    limits.max_positions_per_symbol = 100;
    limits.max_total_lots = 100;
    limits.max_open_risk_pct = 50;
    limits.max_currency_risk_pct = 50;
    auto request = order("EURUSD", 0.1, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            check_against_snapshot(request, limits, 1'000'000.0, snap, "desk", std::nullopt, kNow, {}, {}));
    }
}
BENCHMARK(BM_SnapshotChecks50Positions);

void BM_SizeByRisk(benchmark::State& state) {
    auto spec = *eurusd_snapshot().spec;
    for (auto _ : state) benchmark::DoNotOptimize(size_by_risk(spec, 137, 25'431.17, 0.75));
}
BENCHMARK(BM_SizeByRisk);

void BM_ChallengeChecksAndBlockReason(benchmark::State& state) {
    Challenge c;
    c.account = "1001";
    c.start_balance = 100000;
    c.rules = default_challenge_rules();
    c.rules.no_weekend = true;
    c.rules.max_positions = 60;
    c.state.equity = 100200;
    c.state.equity_high = 101000;
    for (int d = 1; d <= 30; ++d) {
        c.state.days.push_back(ChallengeDay{"2025-12-" + std::to_string(d), 100000, 100000, 100000, true});
    }
    c.state.days.push_back(ChallengeDay{challenge_day_of(kNow, c.rules.zone, 17 * 60), 100000, 100100, 100000});
    ChallengeInputs in{c, {}};
    auto snap = fifty_positions();
    snap.equity = 100200;
    auto request = order("EURUSD", 0.1, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(challenge_checks(in, request, &snap, kNow));
        benchmark::DoNotOptimize(challenge_block_reason(c, kNow));
    }
}
BENCHMARK(BM_ChallengeChecksAndBlockReason);

}  // namespace

BENCHMARK_MAIN();
