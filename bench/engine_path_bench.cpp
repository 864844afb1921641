// The engine path: the reply intake of a large snapshot, a quiet risk monitor tick, a checked
// order end to end (snapshot + order through the in-process simulated Expert Advisor), the same
// order at a terminal's poll pace against an instant application, and how
// long a close waits for the order lock while an order holds it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/monitor/intake.hpp"
#include "engine/monitor/monitor.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/state/recovery.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace {

using namespace corvane;
using namespace corvane::engine;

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

// A simulated Expert Advisor polling the engine on its own thread.
struct Poller {
    Engine& engine;
    sim_ea::SimTerminal& sim;
    std::atomic<bool> stop{false};
    std::thread t;
    Poller(Engine& e, sim_ea::SimTerminal& s) : engine(e), sim(s) {
        poll();
        t = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed))
                if (!poll()) std::this_thread::yield();
        });
    }
    bool poll() {
        auto line = dispatch_next_command(engine, "10001", "3.05", "EURUSD-H1", "MT5");
        if (!line) return false;
        for (auto& r : sim.handle(*line).replies) process_ack(engine, r);
        return true;
    }
    ~Poller() {
        stop = true;
        t.join();
    }
};

// A 200-row snapshot reply; the 50 positions under protection checks show no stop.
std::string snapshot_payload() {
    std::string p =
        "OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|10234.56|BALANCE|10000|MARGIN|1234.5|LEVERAGE|100"
        "|MARGIN_MODE|HEDGING|CAPS|RISK1|SNAP_TIME|1780000000|MARKET_COUNT|200|PENDING_COUNT|0|POSITIONS.COUNT|200"
        "|QUOTE.BID|1.10012|QUOTE.ASK|1.10025|QUOTE.POINT|0.00001|REQ_ID|18bcfe56800005";
    for (int i = 0; i < 200; ++i)
        p += fmt::format("|REC|TICKET|{}|SYMBOL|EURUSD|TYPE|BUY|LOTS|0.1|PRICE|1.09876|SL|{}|RISK|20|RSTAT|OK"
                         "|COMMENT|qz-x{}",
                         500000 + i, i < 50 ? "0" : "1.09676", i);
    return p;
}

// apply_reply of a 200-row snapshot with 50 placed commands (not in the list) and 50 protection
// checks (their positions shown without a stop, so each look writes its check).
void BM_IntakeSnapshot200(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    {
        auto db = engine->db.lock();
        for (int i = 0; i < 50; ++i) {
            (void)db->run("INSERT INTO commands (id, source, wire, state, created_at, ack, ticket) VALUES (?1, 'bench', "
                          "'BUY|EURUSD|0.1|200|0|0|c', 'placed', ?2, 'OK|ORDER|TICKET|1|ACCOUNT|10001', ?3)",
                          fmt::format("p{:03}", i), corvane::now_ms(), 900000 + i);
            ProtectionCheck c;
            c.account = "10001";
            c.ticket = 500000 + i;
            c.symbol = "EURUSD";
            c.side = "BUY";
            c.state = CheckState::Acknowledged;  // no notice traffic, writes only
            c.created_at = i;
            (void)save_protection_check(*db, c);
        }
    }
    auto parsed = parse_reply(snapshot_payload());
    const Reply reply = std::get<Reply>(parsed);
    for (auto _ : state) apply_reply(*engine, reply);
}
BENCHMARK(BM_IntakeSnapshot200)->Unit(benchmark::kMicrosecond);

// A tick on a quiet account: one ACCOUNT round trip, no list (the minute has not passed).
void BM_QuietMonitorTick(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    sim_ea::SimTerminal sim;
    Poller poller(*engine, sim);
    const MonitorSteps steps;
    for (auto _ : state) risk_monitor_tick(*engine, steps);
}
BENCHMARK(BM_QuietMonitorTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

settings::RiskLimits open_limits(Engine& e) {
    auto l = engine_risk_limits(e);
    l.max_open_positions = 1000;
    l.max_positions_per_symbol = 1000;
    l.max_total_lots = 1000;
    l.max_trades_per_day = 1'000'000;
    l.max_margin_pct = 0;
    l.max_notional_x = 0;
    l.loss_streak_pause = false;
    return l;
}

// One checked order: the order lock, the rule checks, a fresh snapshot, the order, the outcome.
void BM_PretradeOrder(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    engine_set_risk_limits(*engine, open_limits(*engine));
    sim_ea::SimTerminal sim;
    Poller poller(*engine, sim);
    const EngineCommand order = cmd::Order{"EURUSD", Side::Buy, 0.01, 200, 0, 0, std::nullopt};
    const EngineCommand close_all = cmd::CloseAll{};
    for (auto _ : state) {
        auto r = engine_request(*engine, order, "bench");
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            break;
        }
        state.PauseTiming();
        (void)engine_send(*engine, close_all, "bench");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PretradeOrder)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A simulated Expert Advisor as the terminal paces it: after a command it polls again at once (the
// follow-up poll), otherwise it waits the poll interval.
struct PacedPoller {
    Engine& engine;
    sim_ea::SimTerminal& sim;
    std::chrono::milliseconds interval;
    std::atomic<bool> stop{false};
    std::thread t;
    PacedPoller(Engine& e, sim_ea::SimTerminal& s, std::chrono::milliseconds every) : engine(e), sim(s), interval(every) {
        poll();
        t = std::thread([this] {
            while (!stop.load(std::memory_order_relaxed)) {
                if (poll()) continue;
                for (auto waited = std::chrono::milliseconds(0); waited < interval && !stop;
                     waited += std::chrono::milliseconds(5))
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    bool poll() {
        auto line = dispatch_next_command(engine, "10001", "3.05", "EURUSD-H1", "MT5");
        if (!line) return false;
        for (auto& r : sim.handle(*line).replies) process_ack(engine, r);
        return true;
    }
    ~PacedPoller() {
        stop = true;
        t.join();
    }
};

// A checked order (snapshot, checks, order) at a terminal that polls every `range(0)` ms, from the
// moment it is asked at a random point of the interval until the answer. An instant application
// takes half an interval on average (the wait for the next poll); "ratio" is the measured mean over
// that figure (about 1.0 when the order goes out with the snapshot's follow-up poll, about 3.0
// when it waits a whole interval more).
void BM_OrderRoundTripAtPoll(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    engine_set_risk_limits(*engine, open_limits(*engine));
    sim_ea::SimTerminal sim;
    const auto interval = std::chrono::milliseconds(state.range(0));
    PacedPoller poller(*engine, sim, interval);
    const EngineCommand order = cmd::Order{"EURUSD", Side::Buy, 0.01, 200, 0, 0, std::nullopt};
    std::mt19937 rng(7);
    double total_ms = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % static_cast<unsigned>(state.range(0))));
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = engine_request(*engine, order, "bench");
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++n;
        if (!r) {
            state.SkipWithError(r.error().message.c_str());
            break;
        }
    }
    if (n > 0) {
        state.counters["mean_ms"] = total_ms / static_cast<double>(n);
        state.counters["instant_ms"] = static_cast<double>(state.range(0)) / 2.0;
        state.counters["ratio"] = (total_ms / static_cast<double>(n)) / (static_cast<double>(state.range(0)) / 2.0);
    }
}
BENCHMARK(BM_OrderRoundTripAtPoll)->Arg(1000)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderRoundTripAtPoll)->Arg(100)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long a close waits for the order lock while a checked order holds it.
void BM_CloseWaitsBehindOrderLock(benchmark::State& state) {
    TempFolder dir;
    auto engine = make_engine(*open_trading_db(dir.path));
    engine_set_risk_limits(*engine, open_limits(*engine));
    sim_ea::SimTerminal sim;
    Poller poller(*engine, sim);
    const EngineCommand order = cmd::Order{"EURUSD", Side::Buy, 0.01, 200, 0, 0, std::nullopt};
    for (auto _ : state) {
        state.PauseTiming();
        std::thread trader([&] { (void)engine_request(*engine, order, "bench"); });
        while (engine->order_lock.queued() == 0) std::this_thread::yield();
        state.ResumeTiming();
        engine->order_lock.lock();
        state.PauseTiming();
        engine->order_lock.unlock();
        trader.join();
        (void)engine_send(*engine, cmd::CloseAll{}, "bench");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CloseWaitsBehindOrderLock)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
