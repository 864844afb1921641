// Trade identity checks and the import history on WAL history.db files written by the fixture
// generator: the check list with 500 checks, one decision and its undo, the preview and the undo of
// an import of 10,000 trades with 10,000 recorded changes, and the history of 1,000 imports.
// Both import-undo entry points hold the records lock for their whole run, so their times are also
// how long other readers of the records database wait.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/identity/conflicts.hpp"
#include "agents/identity/decisions.hpp"
#include "agents/imports/history.hpp"
#include "agents/imports/undo.hpp"
#include "bench/history_db.hpp"
#include "tools/fixtures/identity_fixture.hpp"

using namespace corvane;
using namespace corvane::bench;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNow = fixtures::kIdentityCheckedMs + 3'600'000;

// The fixture's folder, written once per process: 7 checks of the fixture plus `extra`, and an
// import of 3 + `extra_trades` trades among 3 + `extra_batches` imports.
const fs::path& folder(int extra_checks, int extra_trades, int extra_batches) {
    static std::map<std::tuple<int, int, int>, fs::path> made;
    auto& dir = made[{extra_checks, extra_trades, extra_batches}];
    if (dir.empty()) {
        dir = fresh_dir("identity_bench", fmt::format("{}_{}_{}", extra_checks, extra_trades, extra_batches));
        auto done = fixtures::write_identity_fixture_folder(dir, {extra_checks}, {extra_trades, extra_batches});
        if (!done) throw std::runtime_error(done.error().message);
        FoldersRemovedAtExit::add(dir);
    }
    return dir;
}

// A working copy of a fixture folder's database (written whole: the generator's connection is
// closed, so the WAL is checkpointed).
std::unique_ptr<History> copy_of(const fs::path& from, std::string_view name) {
    auto h = std::make_unique<History>();
    h->dir = fresh_dir("identity_bench_copy", name);
    fs::copy_file(from / "history.db", h->dir / "history.db", fs::copy_options::overwrite_existing);
    h->db = open_quiet_db(h->dir);
    return h;
}

void BM_IdentityList500(benchmark::State& state) {
    auto h = copy_of(folder(493, 0, 0), "list");
    for (auto _ : state) {
        auto list = identity::list_identity_conflicts(*h->db, false);
        if (!list || list->size() < 500) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_IdentityList500)->Unit(benchmark::kMillisecond);

// "Use MetaTrader's record" on one of 500 checks, and its undo; the other is untimed each round.
void decision_round(benchmark::State& state, bool time_the_undo) {
    auto h = copy_of(folder(493, 0, 0), time_the_undo ? "undo" : "decide");
    const auto list = identity::list_identity_conflicts(*h->db, false);
    if (!list || list->empty()) {
        state.SkipWithError("no checks");
        return;
    }
    // One of the generated number mismatches (their trades start 1,000 ids after the fixture's).
    std::int64_t id = 0;
    for (const auto& c : *list)
        if (!c.trade_ids.empty() && c.trade_ids[0] >= fixtures::kFixtureTradeId + 1000) id = c.id;
    for (auto _ : state) {
        if (time_the_undo) state.PauseTiming();
        auto decided = identity::resolve_identity_conflict(*h->db, id, "statement", std::nullopt, kNow);
        if (time_the_undo) state.ResumeTiming();
        else state.PauseTiming();
        auto undone = identity::undo_identity_decision(*h->db, id);
        if (!time_the_undo) state.ResumeTiming();
        if (!decided || !undone) state.SkipWithError(!decided ? decided.error().message.c_str() : undone.error().message.c_str());
    }
}
void BM_IdentityDecision(benchmark::State& state) { decision_round(state, false); }
void BM_IdentityDecisionUndo(benchmark::State& state) { decision_round(state, true); }
BENCHMARK(BM_IdentityDecision)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityDecisionUndo)->Unit(benchmark::kMillisecond);

// Import #3 with 10,000 more trades (half of them also in import #2), each with a recorded change.
void BM_ImportUndoPreview10k(benchmark::State& state) {
    auto h = copy_of(folder(0, 10'000, 0), "preview");
    for (auto _ : state) {
        auto report = imports::import_undo_preview(*h->db, 3);
        if (!report) state.SkipWithError(report.error().message.c_str());
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_ImportUndoPreview10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportUndoApply10k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto h = copy_of(folder(0, 10'000, 0), "apply");
        state.ResumeTiming();
        auto report = imports::import_undo(*h->db, 3, kNow);
        if (!report) state.SkipWithError(report.error().message.c_str());
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportUndoApply10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportHistory1000(benchmark::State& state) {
    auto h = copy_of(folder(0, 0, 997), "history");
    for (auto _ : state) {
        auto g = h->db->lock();
        auto list = imports::import_history(g.db(), imports::BatchSelection::All);
        if (!list || list->size() != 1000) state.SkipWithError("history failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ImportHistory1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
