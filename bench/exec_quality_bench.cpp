// Execution quality on a seeded WAL history.db (20,000 closed trades, fills and proposals, 50,000
// intents, 20,000 exit requests, 2,016 spread rows) and a trading.db of 20,000 commands: the index
// load (one lock hold for its ten reads; the account listing after it is a handful of rows, so the
// figure is the hold), 10,000 trade measures, 20,000 order rows, a report of 10,000 trades and
// 20,000 orders with its drift checks, and the order journal of 20,000 rows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/order_journal.hpp"
#include "agents/exec_quality/order_rows.hpp"
#include "agents/exec_quality/report.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/wire/order_reply.hpp"

namespace fs = std::filesystem;
using namespace corvane;
namespace eq = corvane::exec_quality;

namespace {

constexpr std::int64_t kMonday = 1'704'067'200'000;
constexpr std::int64_t kNow = kMonday + 400LL * 86'400'000;

void must(const Status& s) {
    if (!s) throw std::runtime_error(s.error().message);
}

struct Seeded {
    fs::path dir;
    std::unique_ptr<records::SharedDb> db;
    sql::Db trading;
    std::vector<eq::EngineCommand> commands;
    Seeded() {
        dir = fs::temp_directory_path() / fmt::format("exec_quality_bench_{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
        records::OpenOptions o;
        o.log_info = [](const std::string&) {};
        o.log_warn = [](const std::string&) {};
        auto opened = records::open_history_db(dir / "history.db", o);
        if (!opened) throw std::runtime_error(opened.error().message);
        must(opened->exec(R"sql(
BEGIN;
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 1);
INSERT INTO bar_series (symbol, tf, digits, updated_at) VALUES ('EURUSD', 'H1', 5, 1), ('GBPUSD', 'H1', 5, 1), ('USDJPY', 'H1', 3, 1);
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000)
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, profit, swap, commission, open_ms, close_ms, seen_ms)
  SELECT x, 7, 'mt5_close', x, CASE x % 3 WHEN 0 THEN 'EURUSD' WHEN 1 THEN 'GBPUSD' ELSE 'USDJPY' END,
         CASE x % 2 WHEN 0 THEN 'BUY' ELSE 'SELL' END, 0.1, 1.1000, 1.1000 + (x % 40 - 20) * 0.0001, 1.0950, 1.1050,
         (x % 40 - 20) * (CASE x % 2 WHEN 0 THEN 1 ELSE -1 END), -0.4, -0.7,
         1704067200000 + x * 1200000, 1704067200000 + x * 1200000 + 90000000, 1 FROM n;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000)
INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, spread_points, account_id)
  SELECT x, 1704067200000 + x * 1200000, 'EURUSD', 'BUY', 1.1, 1.10002, 2.0, 1.2, 7 FROM n;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000)
INSERT INTO proposals (created_at, kind, symbol, side, ticket, confidence, rationale, expires_at, status, result, model, slippage_points, exec_spread_points, shortfall_points, fill_price, entry_price)
  SELECT 1, 'open', 'EURUSD', 'BUY', x, 'high', '', 0, 'executed', 'ticket #' || x, 'lead', 1.0, 1.1, 0.5, 1.10005, 1.1 FROM n;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50000)
INSERT INTO strat_intents (id, created_ms, account_id, channel, proposal_id, command_id, symbol, side, state, state_ms, none_planned)
  SELECT printf('%036d', x), 1, 7, 'manual', x % 20000 + 1, 'cmd-' || x, 'EURUSD', 'BUY', 'filled', 1, x % 2 FROM n;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000)
INSERT INTO exit_requests (account_id, ticket, symbol, side, kind, lots, requested, point, quote_ms, sent_ms, source)
  SELECT 7, x, 'EURUSD', 'BUY', 'close', 0.1, 1.1001, 0.00001, 1, 1704067200000 + x * 1200000 + 90000000, 'app' FROM n;
WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 2015)
INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) SELECT 'SYM' || (x / 168), x % 168, 10, 15.0, 3.0, 1 FROM n;
INSERT INTO rules (id, created_at, name, config, symbols, enabled) VALUES (1, 1, 'Breakout', '{"costs":{"spread_points":0.5}}', '[]', 1);
COMMIT;
)sql"));
        db = std::make_unique<records::SharedDb>(std::move(*opened));
        auto t = engine::open_trading_db(dir);
        if (!t) throw std::runtime_error(t.error().message);
        trading = std::move(*t);
        must(trading.exec(R"sql(
BEGIN;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000)
INSERT INTO commands (id, source, wire, state, created_at, dispatched_at, completed_at, ack)
  SELECT 'cmd-' || x, CASE x % 3 WHEN 0 THEN 'manual' WHEN 1 THEN 'lead' ELSE 'rules' END,
         CASE x % 4 WHEN 0 THEN 'BUY|EURUSD|0.1' WHEN 1 THEN 'SELL|GBPUSD|0.2' WHEN 2 THEN 'MODIFY|' || x || '|1.1|1.2' ELSE 'CLOSEPARTIAL|' || x || '|0.05' END,
         CASE x % 5 WHEN 0 THEN 'rejected' ELSE 'done' END, 1704067200000 + x * 60000, 1704067200000 + x * 60000 + 5,
         1704067200000 + x * 60000 + 120 + x % 300,
         CASE x % 5 WHEN 0 THEN 'ERR|136|Off quotes|ACCOUNT|70' ELSE 'OK|ORDER|TICKET|' || x || '|ACCOUNT|70' END FROM n;
COMMIT;
)sql"));
        auto rows = engine::commands_in_period(trading, std::nullopt, std::nullopt, 20'000);
        if (!rows) throw std::runtime_error(rows.error().message);
        for (const auto& r : *rows) commands.push_back(engine::engine_command_of(r));
    }
    ~Seeded() {
        db.reset();
        trading.close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Seeded& seeded() {
    static Seeded s;
    return s;
}

std::vector<performance::TradeRow> trades(std::size_t n) {
    static const sql::SqlText kAll = sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade();
    return performance::report_trades(*seeded().db, kAll, {std::int64_t{0}, static_cast<std::int64_t>(n)});
}

trade_filter::TradeFilterContext clock() {
    trade_filter::TradeFilterContext c;
    c.broker_offset_s = 7200;
    c.now_ms = kNow;
    return c;
}

void BM_LoadExecIndex(benchmark::State& state) {
    auto& s = seeded();
    for (auto _ : state) benchmark::DoNotOptimize(eq::load_exec_index(*s.db));
}
BENCHMARK(BM_LoadExecIndex)->Unit(benchmark::kMillisecond);

void BM_Measure10kTrades(benchmark::State& state) {
    auto& s = seeded();
    const auto ix = eq::load_exec_index(*s.db);
    const auto rows = trades(10'000);
    const records::TradeStrategyLinks links;
    const performance::ProposalModels models;
    const eq::CloseOrders closes;
    const auto c = clock();
    for (auto _ : state)
        for (const auto& t : rows) benchmark::DoNotOptimize(eq::measure_trade_execution(t, "manual", ix, links, c, models, closes));
}
BENCHMARK(BM_Measure10kTrades)->Unit(benchmark::kMillisecond);

std::vector<eq::OrderRow> order_rows(const eq::ExecIndex& ix, const records::TradeStrategyLinks& links,
                                     const trade_filter::TradeFilterContext& c) {
    eq::OrderContext cx;
    cx.index = &ix;
    cx.links = &links;
    cx.clock = &c;
    cx.read_reply = engine::order_reply_of;
    std::vector<eq::OrderRow> out;
    for (const auto& cmd : seeded().commands)
        if (auto r = eq::order_row_next(cmd, cx)) out.push_back(std::move(*r));
    return out;
}

void BM_OrderRows20k(benchmark::State& state) {
    auto& s = seeded();
    const auto ix = eq::load_exec_index(*s.db);
    const records::TradeStrategyLinks links;
    const auto c = clock();
    for (auto _ : state) benchmark::DoNotOptimize(order_rows(ix, links, c));
}
BENCHMARK(BM_OrderRows20k)->Unit(benchmark::kMillisecond);

void BM_Breakdown10kTrades20kOrders(benchmark::State& state) {
    auto& s = seeded();
    const auto ix = eq::load_exec_index(*s.db);
    const records::TradeStrategyLinks links;
    const performance::ProposalModels models;
    const eq::CloseOrders closes;
    const auto c = clock();
    eq::ExecQualityRows rows;
    for (const auto& t : trades(10'000))
        rows.trades.push_back(eq::measure_trade_execution(t, "manual", ix, links, c, models, closes));
    rows.orders = order_rows(ix, links, c);
    for (auto _ : state)
        benchmark::DoNotOptimize(eq::exec_quality_report_json(eq::exec_quality_breakdown(*s.db, {}, c, rows, kNow, &ix)));
}
BENCHMARK(BM_Breakdown10kTrades20kOrders)->Unit(benchmark::kMillisecond);

void BM_OrderJournal20k(benchmark::State& state) {
    auto& s = seeded();
    const auto ix = eq::load_exec_index(*s.db);
    const records::TradeStrategyLinks links;
    const auto rows = order_rows(ix, links, clock());
    for (auto _ : state) benchmark::DoNotOptimize(eq::order_journal_csv(rows));
}
BENCHMARK(BM_OrderJournal20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
