// Records database: opening an up-to-date history.db, creating a new one, and upgrading a large synthetic version-43
// database (closed trades with journal rows) to the newest version, its pre-upgrade copy included.
// The synthetic size is 10,000 trades for the smoke run; CORVANE_BENCH_FULL=1 makes it 100,000.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

fs::path bench_dir(const char* name) {
    fs::path d = fs::temp_directory_path() / fmt::format("records_bench_{}_{}", name, ::getpid());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

OpenOptions quiet() {
    OpenOptions o;
    o.log_info = [](const std::string&) {};
    o.log_warn = [](const std::string&) {};
    return o;
}

constexpr std::string_view kInsertTrade =
    "INSERT INTO closed_trades (ticket, symbol, side, lots, open_price, close_price, profit, swap, commission,"
    " open_ms, close_ms, seen_ms) VALUES (?1, ?2, ?3, 0.1, 1.1, 1.2, ?4, -0.5, -0.7, ?5, ?6, ?6)";
constexpr std::string_view kInsertJournal =
    "INSERT INTO journal_entries (ticket, reason, notes, updated_ms) VALUES (?1, 'breakout', 'notes', ?2)";

// A version-43 database with `trades` closed trades, each with a journal entry.
void make_v43(const fs::path& path, int trades) {
    auto db = open_history_connection(path);
    if (!db || !migrate_history_db(*db, 0, default_upgrade_hooks(), 43)) std::abort();
    (void)db->exec("BEGIN");
    auto t = db->prepare(kInsertTrade);
    auto j = db->prepare(kInsertJournal);
    const char* symbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD"};
    for (int i = 1; i <= trades; ++i) {
        const std::int64_t open = 1'700'000'000'000LL + i * 60'000LL;
        t->bind_all(std::int64_t{i}, symbols[i % 4], (i % 2) ? "BUY" : "SELL", (i % 7) * 1.25 - 3.0, open,
                    open + 3'600'000);
        if (!t->run()) std::abort();
        t->reset();
        j->bind_all(std::int64_t{i}, open);
        if (!j->run()) std::abort();
        j->reset();
    }
    (void)db->exec("COMMIT");
}

void BM_OpenUpToDate(benchmark::State& state) {
    const fs::path dir = bench_dir("open");
    {
        auto db = open_history_db(dir / "history.db", quiet());
        if (!db) std::abort();
    }
    for (auto _ : state) {
        auto db = open_history_db(dir / "history.db", quiet());
        benchmark::DoNotOptimize(db);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_OpenUpToDate)->Unit(benchmark::kMillisecond);

// A new history.db: the whole schema in one transaction (arg 0), against the same steps each in its
// own transaction, as an upgrade runs them (arg 1: the file holds one unrelated table first, which
// sends it down the step-by-step path).
void BM_CreateHistoryDb(benchmark::State& state) {
    const fs::path dir = bench_dir("create");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path path = dir / fmt::format("h{}.db", n++);
        if (state.range(0) == 1) {
            auto db = open_history_connection(path);
            if (!db || !db->exec("CREATE TABLE bench_marker (x)")) std::abort();
        }
        state.ResumeTiming();
        auto db = open_history_db(path, quiet());
        if (!db) std::abort();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_CreateHistoryDb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UpgradeLargeV43(benchmark::State& state) {
    const char* full = std::getenv("CORVANE_BENCH_FULL");
    const int trades = (full && std::string_view(full) == "1") ? 100'000 : 10'000;
    const fs::path dir = bench_dir("upgrade");
    const fs::path seed = dir / "seed.db";
    make_v43(seed, trades);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data");
        fs::copy_file(seed, dir / "data" / "history.db");
        state.ResumeTiming();
        auto db = open_history_db(dir / "data" / "history.db", quiet());
        if (!db) state.SkipWithError(db.error().message.c_str());
        benchmark::DoNotOptimize(db);
    }
    state.counters["trades"] = trades;
    fs::remove_all(dir);
}
BENCHMARK(BM_UpgradeLargeV43)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
