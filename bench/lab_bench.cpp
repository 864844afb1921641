// The strategy lab's data layer: the price text and its fingerprint (100k and 1M bars), reading a
// 650k-bar package (inflate, fingerprint, parse), comparing a 100k-bar package with the stored bars
// after one bar was revised, and the walk-forward and saved-run lists of 100 items. Each counts only
// after its correctness gate: a checked-in hash, a package reading back equal, a known answer.
// Then the strategy page readers on a folder seeded at their scan limits (2000 saved runs, 500
// walk-forwards of about 100 KB, a rule of 10 versions, 10,000 closed trades, 20 shadow runs): the
// rule page cold (first call) and warm, the evidence of 10 versions, the shadow summaries, the
// attribution of 50,000 closed trades and the deployment gate.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "agents/backtest/package/compare.hpp"
#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/backtest/runs/runs_list.hpp"
#include "agents/backtest/walk_forward/list.hpp"
#include "agents/backtest/walk_forward/records.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/market/store.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/lifecycle/lifecycle.hpp"
#include "agents/shadow/shadow.hpp"
#include "agents/strategy_page/page.hpp"
#include "agents/strategy_page/page_fixture.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::backtest;

namespace {

// sha256 of the price text of generated_prices(n) under "H1" (checked with sha256sum of
// `corvane-dev lab price-text`).
constexpr std::string_view kHash100k = "ebf27347ccd5608ecd8a6a3206020287750c17e320ddded76e55d733fefc1cb4";
constexpr std::string_view kHash1M = "fa1144e13873cff923cbff82fbff718f257dbe7d32979e2d350e0df329328d9d";

const PriceSet& generated(std::size_t n) {
    static std::map<std::size_t, PriceSet> cache;
    auto it = cache.find(n);
    if (it == cache.end()) it = cache.emplace(n, testing::generated_prices(n)).first;
    return it->second;
}

bool gate(benchmark::State& state, bool ok, const char* what) {
    if (!ok) state.SkipWithError(what);
    return ok;
}

void BM_PriceTextWrite(benchmark::State& state) {
    const PriceSet& p = generated(static_cast<std::size_t>(state.range(0)));
    const auto expected = state.range(0) == 100000 ? kHash100k : kHash1M;
    const std::string got = records::sha256_hex(write_package_prices(p, "H1"));
    if (!gate(state, records::sha256_hex(write_package_prices(testing::golden_prices(), "H1")) == testing::kGoldenHash &&
                         got == expected,
              ("the price text differs from its checked-in hash: " + got).c_str()))
        return;
    for (auto _ : state) benchmark::DoNotOptimize(write_package_prices(p, "H1"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriceTextWrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Price text plus fingerprint, streamed: the cost of every run's data_hash.
void BM_DataHash(benchmark::State& state) {
    const PriceSet& p = generated(static_cast<std::size_t>(state.range(0)));
    const auto expected = state.range(0) == 100000 ? kHash100k : kHash1M;
    const std::string got = prices_data_hash(p, "H1");
    if (!gate(state, got == expected, ("the fingerprint differs from its checked-in hash: " + got).c_str())) return;
    for (auto _ : state) benchmark::DoNotOptimize(prices_data_hash(p, "H1"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataHash)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

struct Db {
    fs::path dir;
    std::unique_ptr<records::SharedDb> shared;
};

Db& database() {
    static Db d = [] {
        Db x;
        x.dir = fs::temp_directory_path() / fmt::format("lab_bench_{}", ::getpid());
        fs::remove_all(x.dir);
        fs::create_directories(x.dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(x.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        x.shared = std::make_unique<records::SharedDb>(std::move(*db));
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("lab_bench_{}", ::getpid())); });
        return x;
    }();
    return d;
}

void store_package(const PriceSet& p, std::string_view kind, std::int64_t owner) {
    const Header h = testing::header_for(p, "H1", kind);
    auto g = database().shared->lock();
    (void)testing::insert_stored_package(g.db(), kind, owner, h,
                                         testing::payload_of(write_package_header(h), write_package_prices(p, "H1")));
}

void BM_PackageLoad(benchmark::State& state) {
    const PriceSet& p = generated(650000);
    store_package(p, "backtest", 650);
    {
        auto g = database().shared->lock();
        auto r = load_package_prices(g.db(), "backtest", 650);
        if (!gate(state, r && r->package && prices_data_hash(r->package->prices, "H1") == prices_data_hash(p, "H1"),
                  "the package does not read back equal"))
            return;
    }
    for (auto _ : state) {
        auto g = database().shared->lock();
        benchmark::DoNotOptimize(load_package_prices(g.db(), "backtest", 650));
    }
    state.SetItemsProcessed(state.iterations() * 650000);
}
BENCHMARK(BM_PackageLoad)->Unit(benchmark::kMillisecond);

void BM_ComparePackage(benchmark::State& state) {
    const PriceSet& p = generated(100000);
    auto& shared = *database().shared;
    (void)market::store_bars(shared, "BENCH", "H1", 5, market::kSourceMetaTrader, p.bars, 1);
    store_package(p, "backtest", 100);
    LoadedPackage pkg;
    {
        auto g = shared.lock();
        auto r = load_package_prices(g.db(), "backtest", 100);
        if (!r || !r->package) return (void)gate(state, false, "the package does not read");
        pkg = std::move(*r->package);
        const std::int64_t t = *market::parse_mt_time(p.bars[5000].time);
        (void)g->run("UPDATE bars SET close = close + 0.0001 WHERE symbol = 'BENCH' AND tf = 'H1' AND t = ?1", t);
        auto d = compare_package_with_bars(g.db(), "BENCH", pkg);
        if (!gate(state, d && d->changed == 1 && d->missing == 0 && d->added == 0 && d->from_t == t,
                  "the comparison does not find the one revised bar"))
            return;
    }
    for (auto _ : state) {
        auto g = shared.lock();
        benchmark::DoNotOptimize(compare_package_with_bars(g.db(), "BENCH", pkg));
    }
}
BENCHMARK(BM_ComparePackage)->Unit(benchmark::kMillisecond);

// 100 walk-forwards whose results hold a realistic amount: 8 windows, 300 out-of-sample trades with
// their equity pairs, a 40-point grid with full configurations (about 100 KB each).
void seed_walk_forwards() {
    static bool done = false;
    if (done) return;
    done = true;
    WfResult r;
    r.spec.objective = "net_r";
    r.spec.windows = 8;
    r.spec.axes = {{"exits.sl_atr", {1, 1.5, 2, 2.5, 3}}, {"exits.tp_r", {1, 1.5, 2, 2.5, 3, 3.5, 4, 5}}};
    for (std::uint32_t i = 1; i <= 8; ++i)
        r.windows.push_back({i, "2020.01.01 00:00", "2020.06.01 00:00", "2020.06.01 05:00", "2020.07.01 00:00",
                             std::vector<double>{1.5, 2}, 0.31, 40, 1, 30, {12, 55.5, 0.21, 2.52, 1.4}, ""});
    for (int i = 0; i < 300; ++i) {
        backtest_model::Trade t{"long", "2020.06.01 10:00", "2020.06.01 14:00", 1.10012, 1.10234, 1.0991, 1.1031,
                                1.21, 1.2, 4, "target", 1.5, -0.4};
        r.oos_trades.push_back(t);
        r.oos_equity.push_back({"2020.06.01 14:00", 1000.0 + i * 1.37});
    }
    for (int i = 0; i < 40; ++i)
        r.grid.push_back({{1.5, 2}, 80, 0.2, 0.9, backtest_model::strategy_config_default()});
    r.sim_version = 2;
    r.data_hash = std::string(64, 'a');
    const std::string text = write_wf_result(r);
    auto g = database().shared->lock();
    (void)g->exec("BEGIN");
    for (int i = 0; i < 100; ++i)
        (void)g->run("INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, holdout, holdout_from_t, "
                     "holdout_to_t, sim_version, data_hash) VALUES (?1, 'wf', 'EURUSD', 'H1', '{}', ?2, NULL, 1000, 2000, "
                     "2, 'h')",
                     i, text);
    for (int i = 0; i < 300; ++i)
        (void)g->run("INSERT INTO holdout_views (kind, wf_id, symbol, tf, from_t, to_t, viewed_ms) VALUES ('walk_forward', "
                     "?1, 'EURUSD', 'H1', 1000, 2000, ?2)",
                     1 + i % 100, i);
    (void)g->exec("COMMIT");
}

void BM_ListWalkForwards(benchmark::State& state) {
    seed_walk_forwards();
    {
        auto g = database().shared->lock();
        auto l = list_walk_forwards(g.db(), 100);
        if (!gate(state, l && l->size() == 100 && (*l)[0].objective == "net_r" && (*l)[0].windows == 8 &&
                             (*l)[0].holdout.views == 3,
                  "the list does not read its results"))
            return;
    }
    for (auto _ : state) {
        auto g = database().shared->lock();
        benchmark::DoNotOptimize(list_walk_forwards(g.db(), 100));
    }
}
BENCHMARK(BM_ListWalkForwards)->Unit(benchmark::kMillisecond);

void BM_ListBacktestRuns(benchmark::State& state) {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        backtest_model::BacktestResult r;
        r.stats.trades = 120;
        r.verdict = "fine";
        const std::string summary = backtest_model::backtest_summary_json(r);
        auto g = database().shared->lock();
        (void)g->exec("BEGIN");
        for (int i = 0; i < 100; ++i)
            (void)g->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) VALUES (?1, 'run', "
                         "'EURUSD', 'H1', '{}', ?2, '{}')",
                         i, summary);
        (void)g->exec("COMMIT");
    }
    auto l = list_backtest_runs(*database().shared, 100);
    if (!gate(state, l && l->size() == 100 && (*l)[0].stats.trades == 120, "the runs list does not read")) return;
    for (auto _ : state) benchmark::DoNotOptimize(list_backtest_runs(*database().shared, 100));
}
BENCHMARK(BM_ListBacktestRuns)->Unit(benchmark::kMillisecond);

// ---- strategy page -------------------------------------------------------------------------------

struct PageDb {
    fs::path dir;
    std::unique_ptr<records::SharedDb> shared;
    std::int64_t rule = 0;
    std::vector<std::int64_t> versions;
};

std::string realistic_wf_result() {
    WfResult r;
    r.spec.objective = "net_r";
    r.spec.windows = 8;
    for (std::uint32_t i = 1; i <= 8; ++i)
        r.windows.push_back({i, "2020.01.01 00:00", "2020.06.01 00:00", "2020.06.01 05:00", "2020.07.01 00:00",
                             std::vector<double>{1.5, 2}, 0.31, 40, 1, 30, {12, 55.5, 0.21, 2.52, 1.4}, ""});
    for (int i = 0; i < 300; ++i) {
        r.oos_trades.push_back(backtest_model::Trade{"long", "2020.06.01 10:00", "2020.06.01 14:00", 1.10012, 1.10234, 1.0991,
                                                     1.1031, 1.21, 1.2, 4, "target", 1.5, -0.4});
        r.oos_equity.push_back({"2020.06.01 14:00", 1000.0 + i * 1.37});
    }
    for (int i = 0; i < 40; ++i) r.grid.push_back({{1.5, 2}, 80, 0.2, 0.9, backtest_model::strategy_config_default()});
    r.sim_version = 2;
    r.data_hash = std::string(64, 'a');
    return write_wf_result(r);
}

// One rule of 10 versions (tp_r 1.0 .. 1.9); saved runs and walk-forwards cycle through 20
// behaviours, so half of them match a version.
PageDb& page_database() {
    static PageDb d = [] {
        using strategy_page::testing::config_text;
        using strategy_page::testing::LabSeeder;
        PageDb x;
        x.dir = fs::temp_directory_path() / fmt::format("lab_bench_page_{}", ::getpid());
        fs::remove_all(x.dir);
        fs::create_directories(x.dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(x.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        x.shared = std::make_unique<records::SharedDb>(std::move(*db));
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("lab_bench_page_{}", ::getpid())); });
        auto g = x.shared->lock();
        LabSeeder s(g.db());
        (void)g->exec("BEGIN");
        auto tp = [](int i) { return 1.0 + 0.1 * (i % 20); };
        x.rule = *s.rule("Bench rule", config_text("Bench rule", 1.0), std::nullopt);
        for (int v = 0; v < 10; ++v) x.versions.push_back(*s.version(x.rule, "Bench rule", config_text("Bench rule", tp(v)), v));
        std::vector<std::int64_t> refs;
        for (int v = 0; v < 10; ++v)
            refs.push_back(*s.strat_ref("rule", std::to_string(x.rule), std::to_string(x.versions[v]), fmt::format("v{}", v + 1)));
        for (int i = 0; i < 2000; ++i) (void)s.backtest("run", config_text("run", tp(i)), i % 50 == 0 ? std::optional(refs[i % 10]) : std::nullopt);
        for (int v = 0; v < 10; ++v) (void)s.baseline(x.versions[v], 1 + v * 7);
        const std::string result = realistic_wf_result();
        for (int i = 0; i < 500; ++i)
            (void)s.walk_forward("wf", LabSeeder::wf_spec(config_text("wf", tp(i))), 1'600'000'000, 1'600'360'000, result);
        for (int i = 0; i < 20; ++i) {
            auto sh = *s.shadow_run("rule_version", "shadow", x.rule, x.versions[i % 10], "H1", 1'704'189'600);
            (void)s.lane(sh, "EURUSD", "{}", 1'704'189'600 + 3600 * i, i);
            for (int t = 0; t < 20; ++t) (void)s.shadow_trade(sh, 1'704'189'600 + t, 0.1);
        }
        (void)s.account(2, "USD");
        for (int i = 0; i < 10000; ++i) (void)s.closed_trade(i + 1, 2, (i % 3) - 1.0, i, refs[i % 10]);
        (void)s.lifecycle(fmt::format("rule_version:{}", x.versions.back()), "Bench rule", "limited_live",
                          std::string(R"({"risk_pct":0.5,"max_open":2})"), 1);
        (void)g->exec("COMMIT");
        return x;
    }();
    return d;
}

void BM_RulePage(benchmark::State& state) {
    auto& d = page_database();
    // The first call reads everything cold (no fingerprint or walk-forward figures kept yet).
    const auto t0 = std::chrono::steady_clock::now();
    auto first = strategy_page::rule_page(*d.shared, d.rule);
    state.counters["cold_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!gate(state, first && first->versions.size() == 10 && first->walk_forwards.size() == 250 &&
                         first->shadows.size() == 20 && first->attribution.records == 10000 &&
                         first->experiments.size() >= 1000 && first->gate.state == "capped",
              "the page does not hold what was seeded"))
        return;
    for (auto _ : state) benchmark::DoNotOptimize(strategy_page::rule_page(*d.shared, d.rule));
}
BENCHMARK(BM_RulePage)->Unit(benchmark::kMillisecond);

void BM_VersionEvidence(benchmark::State& state) {
    auto& d = page_database();
    auto map = strategy_page::version_evidence(*d.shared, d.versions);
    if (!gate(state, map && map->size() == 10 && map->at(d.versions[0]).checks[1].done, "the evidence does not read")) return;
    for (auto _ : state) benchmark::DoNotOptimize(strategy_page::version_evidence(*d.shared, d.versions));
}
BENCHMARK(BM_VersionEvidence)->Unit(benchmark::kMillisecond);

void BM_ShadowSummaries(benchmark::State& state) {
    auto& d = page_database();
    auto list = shadow::list_shadow_summaries(*d.shared);
    if (!gate(state, list && list->size() == 20 && (*list)[0].trades == 20, "the summaries do not read")) return;
    for (auto _ : state) benchmark::DoNotOptimize(shadow::list_shadow_summaries(*d.shared));
}
BENCHMARK(BM_ShadowSummaries)->Unit(benchmark::kMillisecond);

void BM_AttributeClosedTrades(benchmark::State& state) {
    static PageDb d = [] {
        using strategy_page::testing::LabSeeder;
        PageDb x;
        x.dir = fs::temp_directory_path() / fmt::format("lab_bench_attr_{}", ::getpid());
        fs::remove_all(x.dir);
        fs::create_directories(x.dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(x.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        x.shared = std::make_unique<records::SharedDb>(std::move(*db));
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("lab_bench_attr_{}", ::getpid())); });
        auto g = x.shared->lock();
        LabSeeder s(g.db());
        (void)g->exec("BEGIN");
        (void)s.account(2, "USD");
        std::vector<std::int64_t> refs;
        for (int v = 0; v < 5; ++v) refs.push_back(*s.strat_ref("rule", "1", std::to_string(v + 1), fmt::format("v{}", v + 1)));
        for (int i = 0; i < 50000; ++i) (void)s.closed_trade(i + 1, 2, (i % 3) - 1.0, i, refs[i % 5]);
        (void)g->exec("COMMIT");
        return x;
    }();
    auto a = strategy_page::attribute_closed_trades(*d.shared, "rule", "1");
    if (!gate(state, a && a->records == 50000 && a->versions.size() == 5 && a->recent.size() == 50, "the tally is wrong"))
        return;
    for (auto _ : state) benchmark::DoNotOptimize(strategy_page::attribute_closed_trades(*d.shared, "rule", "1"));
}
BENCHMARK(BM_AttributeClosedTrades)->Unit(benchmark::kMillisecond);

void BM_LifecycleGate(benchmark::State& state) {
    auto& d = page_database();
    const std::string key = fmt::format("rule_version:{}", d.versions.back());
    auto g = lifecycle::lifecycle_gate(*d.shared, key);
    if (!gate(state, g.kind == lifecycle::LifecycleGate::Kind::Capped && g.max_open == 2, "the gate does not read")) return;
    for (auto _ : state) benchmark::DoNotOptimize(lifecycle::lifecycle_gate(*d.shared, key));
}
BENCHMARK(BM_LifecycleGate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
