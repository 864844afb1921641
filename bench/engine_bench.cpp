// Engine hot paths: reply parsing, wire encoding, a queue round trip through the in-process
// simulated Expert Advisor, and the in-flight order listing over a large order log.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/db/trading_db.hpp"
#include "engine/guard/entry_controls.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/queue/in_flight.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/recovery.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/reply_view.hpp"
#include "engine/wire/snapshot.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace {

using namespace corvane;
using namespace corvane::engine;

std::string snapshot_payload(int rows) {
    std::string p =
        "OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|10234.56|BALANCE|10000|MARGIN|1234.5|LEVERAGE|100"
        "|MARGIN_MODE|HEDGING|CAPS|RISK1|SNAP_TIME|1780000000|MARKET_COUNT|" + std::to_string(rows) +
        "|PENDING_COUNT|0|POSITIONS.COUNT|" + std::to_string(rows) +
        "|QUOTE.BID|1.10012|QUOTE.ASK|1.10025|QUOTE.QTIME|1780000000|QUOTE.POINT|0.00001"
        "|QUOTE.TICK_SIZE|0.00001|QUOTE.TICK_VALUE|1|QUOTE.LOT_MIN|0.01|QUOTE.LOT_MAX|100"
        "|QUOTE.LOT_STEP|0.01|QUOTE.STOP_LEVEL|0|QUOTE.SPREAD|13|REQ_ID|18bcfe56800005";
    for (int i = 0; i < rows; ++i) {
        p += "|REC|TICKET|" + std::to_string(500000 + i) +
             "|SYMBOL|EURUSD|TYPE|BUY|LOTS|0.1|NOTIONAL|11001.2|VOL|0.1|PRICE|1.09876|SL|1.09676"
             "|LIQ|1100|QTIME|1780000000|BASE|EUR|PCCY|USD|MCCY|EUR|CALC|FOREX|RISK|20|RSTAT|OK"
             "|COMMENT|qz-18bcfe5680" + std::to_string(1000 + i);
    }
    return p;
}

void BM_ParseSnapshotReply200(benchmark::State& state) {
    const std::string payload = snapshot_payload(200);
    for (auto _ : state) {
        auto r = parse_reply(payload);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseSnapshotReply200)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadSnapshot200(benchmark::State& state) {
    const std::string payload = snapshot_payload(200);
    for (auto _ : state) {
        auto r = parse_reply(payload);
        auto s = parse_snapshot_reply(std::get<Reply>(r));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ParseAndReadSnapshot200)->Unit(benchmark::kMicrosecond);

// The same payload read in place (views into the payload, no field maps).
void BM_ParseSnapshotReplyView200(benchmark::State& state) {
    const std::string payload = snapshot_payload(200);
    for (auto _ : state) {
        auto r = parse_reply_view(payload);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ParseSnapshotReplyView200)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadSnapshotView200(benchmark::State& state) {
    const std::string payload = snapshot_payload(200);
    for (auto _ : state) {
        auto r = parse_reply_view(payload);
        auto s = parse_snapshot_reply(std::get<ReplyView>(r));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ParseAndReadSnapshotView200)->Unit(benchmark::kMicrosecond);

void BM_EncodeOrderLine(benchmark::State& state) {
    const EngineCommand order = cmd::Order{"EURUSD", Side::Buy, 0.1, 200, 300, 20261104, std::nullopt};
    for (auto _ : state) {
        auto line = encode_command(order, "18bcfe56800005");
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_EncodeOrderLine);

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// One query command through the queue: queued, taken by a polling simulated EA on another thread,
// answered, and handed back to the caller.
void BM_QueueRoundTrip(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    sim_ea::SimTerminal sim;
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            auto line = dispatch_next_command(*engine, "10001", "3.05", "EURUSD-H1", "MT5");
            if (!line) {
                std::this_thread::yield();
                continue;
            }
            for (auto& r : sim.handle(*line).replies) process_ack(*engine, r);
        }
    });
    const EngineCommand quote = cmd::Quote{"EURUSD"};
    for (auto _ : state) {
        auto r = engine_send(*engine, quote, "bench");
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
    stop = true;
    poller.join();
}
BENCHMARK(BM_QueueRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100,000 rows in `commands`, almost all of them old and settled; the newest 20 recent, and (with
// `unresolved`) every 5,000th an unknown outcome.
void fill_commands_100k(sql::Db& db, std::int64_t now, bool unresolved) {
    auto tx = sql::Transaction::begin(db);
    auto st = db.prepare("INSERT INTO commands (id, source, wire, state, created_at, completed_at) "
                         "VALUES (?1, 'bench', ?2, ?3, ?4, ?4)");
    for (int i = 0; i < 100'000; ++i) {
        const bool recent = i >= 99'980;
        st->reset();
        std::string st_text = recent ? "done" : (i % 7 ? "done" : "rejected");
        if (unresolved && i % 5'000 == 0) st_text = "unknown";
        st->bind_all(format_command_id(now - 86'400'000 + i, static_cast<std::uint32_t>(i)),
                     std::string(i % 3 ? "BUY|EURUSD|0.1|200|0|1|c" : "MODIFY|5|1.1|-1"), st_text,
                     static_cast<std::int64_t>(recent ? now - (100'000 - i) * std::int64_t{1000}
                                                : now - std::int64_t{86'400'000} * 30 + i));
        (void)st->run();
    }
    (void)tx->commit();
}

// The unresolved-commands listing over the same 100,000 rows (20 of them unresolved): against the
// in-flight listing below, which reads only the recent rows.
void BM_UnresolvedCommands100k(benchmark::State& state) {
    TempFolder dir;
    auto db = open_trading_db(dir.path);
    fill_commands_100k(*db, corvane::now_ms(), true);
    {
        auto plan = db->prepare(std::string("EXPLAIN QUERY PLAN SELECT id FROM commands WHERE ") + kUnresolvedFilter);
        std::string label;
        while (*plan->step()) label += plan->text(3) + "; ";
        state.SetLabel(label);
    }
    auto engine = make_engine(std::move(*db));
    for (auto _ : state) {
        auto r = unresolved_commands(*engine);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_UnresolvedCommands100k)->Unit(benchmark::kMicrosecond);

// The in-flight listing with 100,000 rows in `commands`, almost all of them old and settled.
void BM_InFlightOrders100k(benchmark::State& state) {
    TempFolder dir;
    auto db = open_trading_db(dir.path);
    const std::int64_t now = corvane::now_ms();
    fill_commands_100k(*db, now, false);
    {
        auto plan = db->prepare(std::string("EXPLAIN QUERY PLAN ") + kInFlightSql);
        plan->bind(1, now - 1'800'000);
        std::string label;
        while (*plan->step()) label += plan->text(3) + "; ";
        state.SetLabel(label);
    }
    auto engine = make_engine(std::move(*db));
    for (auto _ : state) {
        auto r = in_flight_orders(*engine);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_InFlightOrders100k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
