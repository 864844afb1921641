// The journal's import and review paths on a WAL history.db: the review findings of 500 new trades
// over 2,000 recent ones, a 70 MB Base64 body read and 50 MB decoded, the preview of a 10,000-trade
// statement from data, a page of rows over a 100,000-row cached preview, and a trade picture from
// cached bars.
#include <benchmark/benchmark.h>

#include <memory>

#include <fmt/format.h>

#include "agents/imports/preview_cache.hpp"
#include "agents/journal/findings.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/imports/statement_import.hpp"
#include "app/journal/picture_command.hpp"
#include "bench/history_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "tools/statement_fixtures/statement_fixtures.hpp"

using namespace corvane;

namespace {

constexpr std::int64_t kT0 = 1'704'103'200'000;

std::shared_ptr<records::SharedDb> seeded_journal(int trades) {
    std::shared_ptr<records::SharedDb> db = bench::open_db("statement_import_bench", fmt::format("j{}", trades));
    auto g = db->lock();
    (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
                 "(2, 'MT5', 'Bench-Srv', '5012345', 'USD', 'bridge', 1)");
    (void)g->exec("BEGIN");
    for (int i = 0; i < trades; ++i)
        (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                     "close_price, sl, profit, swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES "
                     "(?1, 2, 'k', ?2, ?3, 'BUY', ?4, 1.1, 1.1, ?5, ?6, 0, 0, ?7, ?8, '', 1, 'active')",
                     std::int64_t{i + 1}, std::int64_t{10'000 + i}, i % 3 ? "EURUSD" : "GBPUSD", 0.1 + (i % 7) * 0.1,
                     i % 4 ? 1.09 : 0.0, i % 2 ? -5.0 : 7.0, kT0 + std::int64_t{i} * 600'000,
                     kT0 + std::int64_t{i} * 600'000 + 300'000);
    (void)g->exec("COMMIT");
    return db;
}

void BM_FindingsOf500NewTrades(benchmark::State& state) {
    auto db = seeded_journal(2000);
    auto all = performance::trades_in_accounts_since(*db, {2}, 0, 2000);
    std::vector<performance::TradeRow> batch(all->begin(), all->begin() + 500);
    journal::DetectorSetup setup{kT0, {}, ""};
    for (auto _ : state) {
        {
            auto g = db->lock();
            (void)g->exec("DELETE FROM journal_entry_tags; DELETE FROM journal_entries;");
        }
        journal::detect_trade_findings(*db, setup, batch);
    }
}
BENCHMARK(BM_FindingsOf500NewTrades)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Base64Body70MB(benchmark::State& state) {
    const std::string bytes(52'000'000, 'x');
    const std::string b64 = text::base64_encode(bytes);
    const std::string body = R"({"source":{"kind":"data","name":"s.html","data_b64":")" + b64 + R"("}})";
    for (auto _ : state) {
        auto parsed = parse_json(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_Base64Body70MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Base64Decode50MB(benchmark::State& state) {
    const std::string b64 = text::base64_encode(std::string(52'428'800, 'y'));
    for (auto _ : state) {
        auto decoded = text::base64_decode(b64);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_Base64Decode50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviewOf10000Trades(benchmark::State& state) {
    auto db = seeded_journal(0);
    const std::string file = statement_fixtures::render_mt5_html(statement_fixtures::random_mt5_model(11, 10'000));
    const std::string b64 = text::base64_encode(file);
    imports::ImportContext ctx;
    ctx.history_db = db;
    ctx.clock = std::make_shared<ManualClock>(kT0);
    for (auto _ : state) {
        imports::PreviewRequest r;
        r.source.kind = imports::PreviewSource::Kind::Data;
        r.source.name = "bench.html";
        r.source.data_b64 = b64;
        r.request_id = "bench";
        auto answer = imports::import_preview(ctx, std::move(r));
        if (!answer) state.SkipWithError(answer.error().message.c_str());
    }
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_PreviewOf10000Trades)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RowsPageOf100000(benchmark::State& state) {
    auto cached = std::make_shared<imports::Cached>();
    cached->token = "bench";
    cached->plan.rows.resize(100'000);
    for (std::size_t i = 0; i < cached->plan.rows.size(); ++i) {
        auto& r = cached->plan.rows[i];
        r.n = static_cast<std::int64_t>(i + 1);
        r.kind = "trade";
        r.status = i % 10 ? "new" : "conflict";
        r.symbol = "EURUSD";
        r.text = "new trade";
    }
    imports::import_preview_cache().put(cached);
    for (auto _ : state) {
        auto page = imports::import_preview_rows("bench", {"conflict"}, 5'000, 500);
        benchmark::DoNotOptimize(page);
    }
    imports::import_preview_cache().clear();
}
BENCHMARK(BM_RowsPageOf100000)->Unit(benchmark::kMillisecond);

void BM_CachedTradePicture(benchmark::State& state) {
    auto db = seeded_journal(1);
    const std::int64_t open_s = kT0 / 1000;
    std::vector<market::Bar> bars;
    for (std::int64_t t = open_s - 30 * 300; t <= open_s + 300 + 30 * 300; t += 300)
        bars.push_back({market::format_mt_time(t), 1.1, 1.101, 1.099, 1.1, 1});
    (void)market::store_bars(*db, "GBPUSD", "M5", 5, market::kSourceMetaTrader, bars, kT0);
    journal::PictureContext ctx;
    ctx.history_db = db;
    ctx.link.connected = [] { return false; };
    ctx.now_ms = [open_s] { return (open_s + 86'400) * 1000; };
    for (auto _ : state) {
        auto picture = journal::journal_picture(ctx, 1);
        if (!picture) state.SkipWithError(picture.error().message.c_str());
    }
}
BENCHMARK(BM_CachedTradePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
