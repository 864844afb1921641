// The journal's report and import commands through the dispatcher's frame, over a seeded WAL
// history.db of 10,000 closed trades on 40 symbols with 40 setups (one confirmed per trade) and an
// import batch of 2,000 trades: performance_stats with its JSON, exec_quality (no engine: the
// trades' side), compare_run on a 40 x 40 grid, a 500-row compare_drill page of the whole report,
// and import_undo_preview of the batch.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/imports/import_commands.hpp"
#include "app/journal/compare_commands.hpp"
#include "app/performance/exec_quality_commands.hpp"
#include "app/performance/performance_commands.hpp"
#include "platform/shell/answer.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kNow = kStart + 20'000 * kHour;

struct Folder {
    fs::path dir;
    std::shared_ptr<records::SharedDb> db;
    std::unique_ptr<dispatch::Dispatcher> dispatcher;
    ~Folder() {
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void set_up(Folder& f) {
        f.dir = fs::temp_directory_path() / fmt::format("journal_commands_bench_{}", ::getpid());
        fs::remove_all(f.dir);
        fs::create_directories(f.dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto db = records::open_history_db(f.dir / "history.db", o);
        if (!db) throw std::runtime_error(db.error().message);
        f.db = std::make_shared<records::SharedDb>(std::move(*db));
        {
            auto g = f.db->lock();
            (void)g->exec("BEGIN");
            (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, "
                         "offset_s) VALUES (7, 'MT5', 'Srv', '70', 'USD', 'bridge', 1, 7200)");
            (void)g->run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) "
                         "VALUES (1, 1, 7, 'big.htm', 'ffff', 'mt5_html@1')");
            for (int t = 1; t <= 40; ++t)
                (void)g->run("INSERT INTO journal_tags (id, kind, name) VALUES (?1, 'setup', ?2)", 1000 + t,
                             fmt::format("Setup {}", t));
            for (int i = 1; i <= 10'000; ++i) {
                const std::int64_t open_ms = kStart + static_cast<std::int64_t>(i) * kHour;
                const bool imported = i <= 2'000;
                (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, "
                             "open_price, close_price, sl, profit, swap, commission, open_ms, close_ms, source, "
                             "seen_ms, status) VALUES (?1, 7, 'mt5_close', ?1, ?2, ?3, 0.1, 1.1, 1.101, 1.099, ?4, 0, "
                             "-0.5, ?5, ?6, ?7, 1, 'active')",
                             i, fmt::format("SYM{}", i % 40), i % 3 ? "BUY" : "SELL", (i % 5) * 7.0 - 12.0, open_ms,
                             open_ms + kHour / 2, imported ? "import" : "app");
                (void)g->run("INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin) VALUES (?1, ?2, "
                             "'confirmed', 'user')",
                             i, 1001 + (i / 40) % 40);
                if (imported)
                    (void)g->run("INSERT INTO trade_observations (trade_id, source, batch_id, symbol, side, lots, "
                                 "open_price, close_price, sl, tp, profit, swap, commission, fee, open_ms, close_ms, "
                                 "observed_ms, row_ref) VALUES (?1, 'import', 1, 'X', 'BUY', 1, 1, 1, 0, 0, 0, 0, 0, "
                                 "0, 0, 0, 0, '')",
                                 i);
            }
            (void)g->exec("COMMIT");
        }
        f.dispatcher = std::make_unique<dispatch::Dispatcher>(dispatch::inline_executors());
        performance_app::PerformanceCommandsContext c;
        c.figures.history_db = f.db;
        c.figures.trading_account = [] { return std::string(); };
        c.figures.now_ms = [] { return kNow; };
        c.data_dir = f.dir;
        performance_app::register_performance_commands(*f.dispatcher, c);
        performance_app::register_exec_quality_commands(*f.dispatcher, c);
        journal_app::register_compare_commands(*f.dispatcher, c);
        imports_app::register_import_commands(*f.dispatcher, {f.db, [] { return kNow; }});
}

Folder& folder() {
    static Folder f;
    if (!f.db) set_up(f);
    return f;
}

// One call through the frame; the answer's size in bytes.
std::size_t call(const std::string& command, Json args) {
    std::size_t bytes = 0;
    dispatch::command_handler(*folder().dispatcher)(
        shell::Invocation{"main", command, std::move(args), std::nullopt}, [&](Result<Json> r) {
            if (!r) throw std::runtime_error(command + ": " + r.error().message);
            bytes = shell::answer_text(*r).size();
        });
    return bytes;
}

void run_command(benchmark::State& state, const std::string& command, const Json& args) {
    std::size_t bytes = 0;
    for (auto _ : state) bytes = call(command, args);
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

const Json kGrid = {{"row", {{"kind", "symbol"}}}, {"col", {{"kind", "setup"}}}};

void BM_PerformanceStats10k(benchmark::State& s) { run_command(s, "performance_stats", {{"filter", Json::object()}}); }
void BM_ExecQuality10k(benchmark::State& s) { run_command(s, "exec_quality", {{"filter", Json::object()}}); }
void BM_CompareRun40x40(benchmark::State& s) { run_command(s, "compare_run", {{"def", kGrid}}); }
void BM_CompareDrillPage500(benchmark::State& s) { run_command(s, "compare_drill", {{"def", kGrid}, {"limit", 500}}); }
void BM_ImportUndoPreview2000(benchmark::State& s) { run_command(s, "import_undo_preview", {{"id", 1}}); }

}  // namespace

BENCHMARK(BM_PerformanceStats10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecQuality10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareRun40x40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareDrillPage500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportUndoPreview2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
