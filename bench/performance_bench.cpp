// Performance reports over a synthetic history: the closed-trade query with its first-stop lookup
// (100,000 trades, 5,000 trade-manager records, 1,000 managed trades), one trade by id, the
// statistics at 10k / 100k / 1M points, the HTML report of 10,000 points, the scope with its
// balances (10 accounts, 10,000 cash flows) and a 10,000-trade history from query to document.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/performance/balances.hpp"
#include "agents/performance/stats.hpp"
#include "agents/performance/trades.hpp"
#include "agents/performance_report/report.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::performance;

namespace {

constexpr std::int64_t kStart = 1'600'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
const char* kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "AUDUSD", "US30", "DAX40", "BTCUSD"};

using bench::History;

// A history.db with `trades` closed trades over accounts 2..11, every 20th with a trade-manager
// first stop and every 100th with a managed-trade record, and 1,000 cash flows per account.
std::unique_ptr<History> make_history(int trades, const std::string& name) {
    auto h = bench::make_history("performance_bench", name);
    auto g = h->db->lock();
    (void)g->exec("BEGIN");
    for (int a = 2; a <= 11; ++a) {
        (void)g->run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, offset_s)"
                     " VALUES (?1, 'MT5', 'Srv', ?2, 'USD', 'bridge', ?1, 7200)",
                     a, std::to_string(1000 + a));
        (void)g->run(R"(UPDATE trading_accounts SET info = '{"account":"1","broker":"b","server":"Srv","currency":"USD","balance":1000000.0,"seen_ms":1}' WHERE id = ?1)",
                     a);
        for (int f = 0; f < 1000; ++f)
            (void)g->run("INSERT INTO account_cash_flows (account_id, ext_id, kind, amount, time_ms) VALUES"
                         " (?1, ?2, 'deposit', 100.0, ?3)",
                         a, f, kStart + f * 24 * kHour);
    }
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> move(-0.004, 0.006);
    for (int i = 1; i <= trades; ++i) {
        const char* sym = kSymbols[i % 8];
        const std::int64_t open_ms = kStart + static_cast<std::int64_t>(i) * kHour;
        const double open = 1.0 + (i % 100) * 0.001;
        const double close = open + move(rng);
        const bool buy = i % 3 != 0;
        const double profit = (buy ? close - open : open - close) * 100000;
        (void)g->run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price,"
                     " close_price, sl, profit, swap, commission, open_ms, close_ms, source, seen_ms) VALUES"
                     " (?1, ?2, 'mt5_close', ?1, ?3, ?4, 1, ?5, ?6, ?7, ?8, -0.5, -1.0, ?9, ?10, ?11, 1)",
                     i, 2 + i % 10, sym, buy ? "BUY" : "SELL", open, close, i % 2 ? (buy ? open - 0.002 : open + 0.002) : 0.0,
                     profit, open_ms, open_ms + (i % 48 + 1) * 600'000, i % 5 ? "manual" : "auto");
        if (i % 20 == 0)
            (void)g->run("INSERT INTO trade_rule_trades (ticket, symbol, side, open_price, open_ms, point, initial_sl,"
                         " seen, first_seen_ms, account_id) VALUES (?1, ?2, ?3, ?4, ?5, 0.00001, ?6, 1, ?5, ?7)",
                         i, sym, buy ? "BUY" : "SELL", open, open_ms, buy ? open - 0.003 : open + 0.003, 2 + i % 10);
        if (i % 100 == 0)
            (void)g->run("INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id)"
                         " VALUES (?1, ?2, 1, 1, ?3)",
                         i, buy ? open - 0.004 : open + 0.004, 2 + i % 10);
    }
    (void)g->exec("COMMIT");
    return h;
}

History& history_100k() {
    static auto h = make_history(100'000, "100k");
    return *h;
}
History& history_10k() {
    static auto h = make_history(10'000, "10k");
    return *h;
}

// Synthetic statistics input of n trades on one account.
std::vector<PerformanceTrade> synthetic(int n) {
    std::vector<PerformanceTrade> out;
    out.reserve(static_cast<std::size_t>(n));
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> net(-40, 60);
    std::uniform_real_distribution<double> r(-3, 6);
    for (int i = 0; i < n; ++i) {
        PerformanceTrade p;
        p.trade.id = i + 1;
        p.trade.ticket = i + 1;
        p.trade.account_id = 5;
        p.trade.symbol = kSymbols[i % 8];
        p.trade.side = i % 3 ? "BUY" : "SELL";
        p.trade.profit = net(rng);
        p.trade.open_ms = kStart + static_cast<std::int64_t>(i) * kHour;
        p.trade.close_ms = p.trade.open_ms + (i % 30 + 1) * 600'000;
        if (i % 4) p.trade.r = r(rng);
        p.origin = i % 5 ? "manual" : "auto";
        out.push_back(std::move(p));
    }
    // Oldest close first, as the trade reader gives them.
    std::stable_sort(out.begin(), out.end(), [](const PerformanceTrade& a, const PerformanceTrade& b) {
        return std::pair(a.trade.close_ms, a.trade.id) < std::pair(b.trade.close_ms, b.trade.id);
    });
    return out;
}

ScopeBalances one_account_balances(double balance) {
    ScopeBalances sb;
    std::map<std::int64_t, AccountBalance> t;
    AccountBalance a;
    a.balance = balance;
    a.currency = "USD";
    a.label = "Main";
    a.offset_s = 7200;
    t[5] = a;
    sb.accounts = std::move(t);
    sb.currency = "USD";
    sb.now_ms = kStart + 2'000'000LL * kHour;
    return sb;
}

void BM_PerformanceTrades100k(benchmark::State& state) {
    auto& h = history_100k();
    for (auto _ : state) {
        auto rows = performance_trades(*h.db, std::nullopt);
        benchmark::DoNotOptimize(rows);
        if (rows.size() != 100'000) state.SkipWithError("wrong row count");
    }
}
BENCHMARK(BM_PerformanceTrades100k)->Unit(benchmark::kMillisecond);

void BM_QueryTradeById(benchmark::State& state) {
    auto& h = history_100k();
    std::int64_t id = 1;
    for (auto _ : state) {
        auto rows = query_trades(*h.db, sql::SqlText("t.id = ?1"), {id, std::int64_t{1}});
        benchmark::DoNotOptimize(rows);
        id = id % 100'000 + 20;
    }
}
BENCHMARK(BM_QueryTradeById)->Unit(benchmark::kMicrosecond);

void BM_Breakdowns(benchmark::State& state) {
    const auto trades = synthetic(static_cast<int>(state.range(0)));
    std::set<std::int64_t> ids;
    for (const auto& t : trades) ids.insert(t.trade.id);
    const auto sb = one_account_balances(1e9);
    for (auto _ : state) {
        auto s = performance_breakdowns(trades, ids, std::nullopt, std::nullopt, sb);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_Breakdowns)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ReportHtml10k(benchmark::State& state) {
    const auto trades = synthetic(10'000);
    std::set<std::int64_t> ids;
    for (const auto& t : trades) ids.insert(t.trade.id);
    const auto stats = performance_breakdowns(trades, ids, std::nullopt, std::nullopt, one_account_balances(1e9));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto html = performance_report::performance_report_html(stats, {"Report", true, true}, std::nullopt, "now");
        bytes = html.size();
        benchmark::DoNotOptimize(html);
    }
    state.counters["bytes_per_trade"] = static_cast<double>(bytes) / 10'000.0;
}
BENCHMARK(BM_ReportHtml10k)->Unit(benchmark::kMillisecond);

void BM_ScopeAndBalances(benchmark::State& state) {
    auto& h = history_10k();
    for (auto _ : state) {
        auto scope = accounts::report_scope(*h.db, accounts::AccountScope::all_accounts());
        auto sb = scope_balances(*h.db, accounts::AccountScope::all_accounts(), kStart);
        benchmark::DoNotOptimize(scope);
        benchmark::DoNotOptimize(sb);
    }
}
BENCHMARK(BM_ScopeAndBalances)->Unit(benchmark::kMillisecond);

void BM_History10kToDocument(benchmark::State& state) {
    auto& h = history_10k();
    for (auto _ : state) {
        auto trades = performance_trades(*h.db, std::nullopt);
        auto sb = scope_balances(*h.db, accounts::AccountScope::all_accounts(), kStart + 20'000 * kHour);
        std::set<std::int64_t> ids;
        for (const auto& t : trades) ids.insert(t.trade.id);
        auto stats = performance_breakdowns(trades, ids, std::nullopt, std::nullopt, sb);
        auto html = performance_report::performance_report_html(stats, {"Report", true, true}, std::nullopt, "now");
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_History10kToDocument)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* n : {"100k", "10k"})
        fs::remove_all(fs::temp_directory_path() / fmt::format("performance_bench_{}_{}", n, ::getpid()));
    return 0;
}
