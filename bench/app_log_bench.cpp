#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/app_log/app_log.hpp"
#include "core/sqlite/sqlite.hpp"

using corvane::log::Level;

// The sink's decision for the common case: a line the problem log does not keep.
static void BM_AppLogDecisionDropped(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::app::app_log_accepts(Level::Info, "corvane_engine::queue"));
    }
}
BENCHMARK(BM_AppLogDecisionDropped);

static void BM_AppLogDecisionKept(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvane::app::app_log_accepts(Level::Warn, "corvane_desktop_lib::supervise"));
    }
}
BENCHMARK(BM_AppLogDecisionKept);

// Rows stored per second into a WAL history.db: one INSERT (and transaction) per row (the old writer)
// against one transaction per batch of 256 (the writer now).
static void BM_AppLogRowsIntoWalDatabase(benchmark::State& state) {
    auto path = std::filesystem::temp_directory_path() / "corvane-app-log-bench.db";
    std::filesystem::remove(path);
    auto db = corvane::sql::Db::open(path.string());
    (void)db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE app_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL, "
                   "level TEXT NOT NULL, source TEXT NOT NULL, message TEXT NOT NULL)");
    corvane::app::AppLogRow row{1, "WARN", "App", "a line of the problem log"};
    for (auto _ : state) benchmark::DoNotOptimize(corvane::app::store_app_log_row(*db, row));
    state.SetItemsProcessed(state.iterations());
    db->close();
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}
BENCHMARK(BM_AppLogRowsIntoWalDatabase);

static void BM_AppLogBatchesIntoWalDatabase(benchmark::State& state) {
    auto path = std::filesystem::temp_directory_path() / "corvane-app-log-batch-bench.db";
    std::filesystem::remove(path);
    auto db = corvane::sql::Db::open(path.string());
    (void)db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE app_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT NULL, "
                   "level TEXT NOT NULL, source TEXT NOT NULL, message TEXT NOT NULL)");
    std::vector<corvane::app::AppLogRow> rows(corvane::app::AppLogWriter::kBatch,
                                              corvane::app::AppLogRow{1, "WARN", "App", "a line of the problem log", 0});
    for (auto _ : state) benchmark::DoNotOptimize(corvane::app::store_app_log_rows(*db, rows));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
    db->close();
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}
BENCHMARK(BM_AppLogBatchesIntoWalDatabase);

BENCHMARK_MAIN();
