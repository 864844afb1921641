// The scorecards' pure computations: Student's t, the paper walk over a day's window of M15 bars,
// the quality score and the desk watch's comparison of a 50-position book.
#include <benchmark/benchmark.h>

#include <cmath>

#include <fmt/format.h>

#include "agents/idea_scorecard/scorecard.hpp"
#include "agents/scorecard/paper_walk.hpp"
#include "agents/scorecard/proposal_scorecard.hpp"
#include "agents/scorecard/quality.hpp"
#include "agents/stats/student_t.hpp"
#include "agents/watch/changes.hpp"

using namespace corvane;

namespace {

void BM_StudentTCdf(benchmark::State& state) {
    double t = -8.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats::student_t_cdf(t, 17));
        t = t > 8 ? -8.0 : t + 0.013;
    }
}
BENCHMARK(BM_StudentTCdf);

void BM_T95Uncached(benchmark::State& state) {
    double df = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats::t95_uncached(df));
        df = df >= 200 ? 1 : df + 1;
    }
}
BENCHMARK(BM_T95Uncached)->Unit(benchmark::kMicrosecond);

void BM_ScorePaperSignal2880(benchmark::State& state) {
    std::vector<scorecard::WalkBar> bars;
    for (int i = 0; i < 2880; ++i) {
        const double c = 1.1 + 0.0004 * std::sin(i * 0.05);
        bars.push_back({i * 900, c + 0.0002, c - 0.0002, c});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(scorecard::score_paper_signal(true, bars, 2880, 1.1, 0.0010, 0.0020, 0));
}
BENCHMARK(BM_ScorePaperSignal2880)->Unit(benchmark::kMicrosecond);

void BM_TradeQualityScore(benchmark::State& state) {
    scorecard::QualityInput in;
    in.symbol = "USDJPY";
    in.side = "BUY";
    in.technical_score = 40;
    in.regime = "trending";
    in.edge_cases = 80;
    in.edge_up_pct = 58;
    in.edge_base_pct = 51;
    in.news_tilt = 20;
    in.news_items = 4;
    in.news_calls = 40;
    in.news_accuracy = 0.57;
    in.spread_points = 12;
    in.swap_per_day = -2;
    in.daily_atr_points = 90;
    in.stop_points = 150;
    in.target_points = 300;
    in.hold_hours = 30;
    in.hour_utc = 3;
    for (auto _ : state) benchmark::DoNotOptimize(scorecard::trade_quality_score(in));
}
BENCHMARK(BM_TradeQualityScore);

void BM_WatchChanges50(benchmark::State& state) {
    const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "XAUUSD"};
    watch::WatchSnapshot base, cur;
    base.at_ms = 1'700'000'000'000;
    cur.at_ms = base.at_ms + 60'000;
    for (int i = 0; i < 50; ++i) {
        const std::string ticket = fmt::format("{}", 1000 + i);
        base.positions[ticket] = {symbols[i % 5], "BUY", watch::WatchZone::Normal, 0.2, 7};
        cur.positions[ticket] = {symbols[i % 5], "BUY", i % 7 ? watch::WatchZone::Normal : watch::WatchZone::NearStop,
                                 -0.75, 7};
        base.orders.push_back(fmt::format("o{}", i));
        cur.orders.push_back(fmt::format("o{}", i + 1));
    }
    for (int i = 0; i < 5; ++i) {
        base.scores[symbols[i]] = {10 * i, "up"};
        cur.scores[symbols[i]] = {10 * i + 9, "strong"};
        cur.news_high.push_back({i, fmt::format("headline {}", i)});
        cur.news_symbols[i] = {symbols[i]};
    }
    for (auto _ : state) benchmark::DoNotOptimize(watch::watch_changes(base, cur, {}));
}
BENCHMARK(BM_WatchChanges50)->Unit(benchmark::kMicrosecond);

// Grouping, grading and the nine breakdowns of 10,000 proposals (the query is not included).
void BM_IdeaScorecard10k(benchmark::State& state) {
    const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "XAUUSD", "US500"};
    const char* conf[] = {"high", "medium", "low"};
    std::vector<idea_scorecard::IdeaRow> rows;
    for (int i = 0; i < 10'000; ++i) {
        idea_scorecard::IdeaRow r;
        r.id = i;
        r.created_at = 1'700'000'000'000 + i * 1'800'000LL;
        r.symbol = symbols[i % 6];
        r.side = i % 2 ? "BUY" : "SELL";
        r.confidence = conf[i % 3];
        r.quality = i % 100;
        r.probability = (i % 10) / 10.0;
        r.status = i % 5 ? "rejected" : "executed";
        r.outcome = i % 4 ? "win" : "loss";
        r.r = i % 4 ? 2.0 : -1.0;
        r.mfe_r = 1.5;
        r.mae_r = -0.5;
        rows.push_back(std::move(r));
    }
    for (auto _ : state) {
        auto ideas = idea_scorecard::grade_ideas(rows);
        benchmark::DoNotOptimize(idea_scorecard::idea_scorecard_from(ideas, 10'000, 90, 10));
    }
}
BENCHMARK(BM_IdeaScorecard10k)->Unit(benchmark::kMillisecond);

void BM_ProposalScorecard10k(benchmark::State& state) {
    std::vector<scorecard::ScoredProposal> rows;
    for (int i = 0; i < 10'000; ++i) {
        scorecard::ScoredProposal p;
        p.id = i;
        p.created_at = 1'700'000'000'000 + i * 1'800'000LL;
        p.symbol = i % 3 ? "EURUSD" : "USDJPY";
        p.side = "BUY";
        p.confidence = "high";
        p.status = "executed";
        p.sl_points = 100;
        p.tp_points = 200;
        p.outcome = i % 4 ? "win" : "loss";
        p.r = i % 4 ? 2.0 : -1.0;
        p.probability = 0.55;
        rows.push_back(std::move(p));
    }
    for (auto _ : state) benchmark::DoNotOptimize(scorecard::build_proposal_scorecard(rows, 90));
}
BENCHMARK(BM_ProposalScorecard10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
