// The Journal screen's commands through the dispatcher on a WAL history.db holding 50,000 closed
// trades over five accounts (a third journaled, 2,000 of them in the last 30 days, 500 queued) and
// 10,000 strategy entries: journal_stats (its first call), a page of 200 trades, an entry save with
// five tags, a 10 MB picture added, and the CSV export of 100,000 trades.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "app/journal/journal_commands.hpp"
#include "bench/history_db.hpp"
#include "core/text/text.hpp"
#include "platform/shell/answer.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kNow = 20'000 * kDay;

struct Fixture {
    std::unique_ptr<bench::History> history;
    std::shared_ptr<records::SharedDb> db;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
    std::int64_t now = kNow;
};

// `trades` closed trades spread back from now (the newest 2,000 within 30 days), over accounts 1-5.
std::unique_ptr<Fixture> make_fixture(const std::string& name, int trades) {
    auto f = std::make_unique<Fixture>();
    f->history = bench::make_history("journal_screen_bench", name);
    f->db = std::shared_ptr<records::SharedDb>(f->history->db.get(), [](records::SharedDb*) {});
    {
        auto g = f->db->lock();
        auto r = g->exec(fmt::format(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms, currency) VALUES
  (2, 'MT5', 'S', '20', 'Two', 'bridge', 1, 'USD'), (3, 'MT5', 'S', '30', 'Three', 'bridge', 1, 'USD'),
  (4, 'MT4', 'S', '40', 'Four', 'bridge', 1, 'USD'), (5, 'MT5', 'T', '50', 'Five', 'bridge', 1, 'USD');
INSERT INTO app_kv (k, v) VALUES ('journal_since_ms', '{1}');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  open_ms, close_ms, source, seen_ms)
  SELECT i, 1 + i % 5, 'mt5_close', i, CASE i % 3 WHEN 0 THEN 'EURUSD' WHEN 1 THEN 'GBPUSD' ELSE 'XAUUSD' END, 'BUY',
    1, 1.1, 1.1 + ((i * 37) % 21 - 10) / 1000.0, 1.09, (i * 37) % 21 - 10,
    {2} - CASE WHEN i <= 2000 THEN i * 1200000 ELSE i * 3600000 END - 600000,
    {2} - CASE WHEN i <= 2000 THEN i * 1200000 ELSE i * 3600000 END, 'app', CASE WHEN i <= 1500 THEN {1} + i ELSE 0 END
  FROM n;
INSERT INTO journal_entries (trade_id, reason, notes, plan_score, mood, reviewed_ms, updated_ms)
  SELECT id, 'r', '=SUM(A1), with a comma', 4, 'calm', 1, 1 FROM closed_trades WHERE id % 3 = 0;
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin)
  SELECT id, (SELECT MIN(id) FROM journal_tags WHERE kind = 'mistake'), 'confirmed', 'trader' FROM closed_trades WHERE id % 3 = 0;
INSERT INTO strat_plans (id, origin, proposal_id, symbol, side, rationale, created_ms) VALUES
  (1, 'manual', NULL, 'EURUSD', 'BUY', 'r', 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO strat_assertions (target, target_id, state, ref_id, plan_id, by, at_ms)
  SELECT 'trade', i * 5, 'assigned_after_close', NULL, 1, 'user', 1 FROM n;
)sql",
                                     trades, kNow - 40 * kDay, kNow));
        if (!r) throw std::runtime_error(r.error().message);
    }
    journal_app::JournalScreenContext c;
    c.history_db = f->db;
    c.data_dir = f->history->dir / "data";
    c.now_ms = [p = f.get()] { return p->now++; };
    c.trading_account = [] { return std::string(); };
    c.export_folder = [dir = f->history->dir]() -> Result<fs::path> {
        fs::create_directories(dir / "Downloads");
        return dir / "Downloads";
    };
    journal_app::register_journal_screen_commands(f->dispatcher, std::move(c));
    return f;
}

Fixture& shared_fixture() {
    static auto f = make_fixture("main", 50000);
    return *f;
}

std::string call(Fixture& f, const std::string& command, Json args) {
    std::string out;
    dispatch::command_handler(f.dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                            [&](Result<Json> r) { out = r ? shell::answer_text(*r) : "!" + r.error().message; });
    return out;
}

void run_command(benchmark::State& state, Fixture& f, const std::string& command, const Json& args) {
    for (auto _ : state) {
        const std::string answer = call(f, command, args);
        if (answer.starts_with("!")) {
            state.SkipWithError(answer.c_str());
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}

void BM_JournalStats(benchmark::State& state) { run_command(state, shared_fixture(), "journal_stats", Json::object()); }
BENCHMARK(BM_JournalStats)->Unit(benchmark::kMillisecond);

void BM_JournalTrades200(benchmark::State& state) {
    run_command(state, shared_fixture(), "journal_trades", {{"limit", 200}});
}
BENCHMARK(BM_JournalTrades200)->Unit(benchmark::kMillisecond);

void BM_JournalQueue50(benchmark::State& state) { run_command(state, shared_fixture(), "journal_queue", Json::object()); }
BENCHMARK(BM_JournalQueue50)->Unit(benchmark::kMillisecond);

void BM_EntrySaveFiveTags(benchmark::State& state) {
    auto& f = shared_fixture();
    Json mistakes = Json::array();
    {
        auto g = f.db->lock();
        auto st = g->prepare("SELECT id FROM journal_tags WHERE kind = 'mistake' ORDER BY id LIMIT 4");
        while (st && st->step().value_or(false)) mistakes.push_back(st->int64(0));
    }
    const Json entry = {{"ticket", 7}, {"reason", "a reason"}, {"notes", "notes"}, {"plan_score", 3}, {"mood", "calm"},
                        {"setup_id", 1}, {"mistake_ids", mistakes}};
    run_command(state, f, "journal_entry_save", {{"entry", entry}});
}
BENCHMARK(BM_EntrySaveFiveTags)->Unit(benchmark::kMillisecond);

void BM_ImageAdd10MB(benchmark::State& state) {
    auto& f = shared_fixture();
    std::string bytes = "\x89PNG\r\n\x1a\n";
    bytes.resize(10'485'760, 'x');
    const Json args = {{"ticket", 11}, {"data", "data:image/png;base64," + text::base64_encode(bytes)}};
    run_command(state, f, "journal_image_add", args);
}
BENCHMARK(BM_ImageAdd10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportCsv100k(benchmark::State& state) {
    static auto f = make_fixture("export", 100000);
    run_command(state, *f, "journal_export_csv", {{"days", 20000}});
}
BENCHMARK(BM_ExportCsv100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
