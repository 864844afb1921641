// The engine's guards: an emergency-close verification step through an in-process Expert Advisor
// (alone, and waiting behind a checked order that holds the order lock for one round trip), the
// challenge overview, and the unresolved-command listing over a large order log.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/db/trading_db.hpp"
#include "engine/guard/challenge_progress.hpp"
#include "engine/guard/emergency_close.hpp"
#include "engine/guard/entry_controls.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/recovery.hpp"

namespace {

using namespace corvane;
using namespace corvane::engine;

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() / ("corvane-guard-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::shared_ptr<Engine> new_engine(const Folder& f) {
    auto db = open_trading_db(f.path);
    return make_engine(std::move(*db), {}, system_clock(), "UTC");
}

// Answers every command at once: an empty list of positions, or a bare OK.
struct FlatTerminal {
    Engine& engine;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit FlatTerminal(Engine& e) : engine(e) {
        poll();
        t = std::thread([this] {
            while (!stop)
                if (!poll()) std::this_thread::yield();
        });
    }
    ~FlatTerminal() {
        stop = true;
        t.join();
    }
    bool poll() {
        auto line = dispatch_next_command(engine, "10001", "3.05", "EURUSD-H1", "MT5");
        if (!line) return false;
        const auto bar = line->find('|');
        const std::string id = line->substr(1, bar - 1);
        const std::string wire = line->substr(bar + 1);
        if (wire.rfind("POSITIONS", 0) == 0)
            process_ack(engine, "OK|POSITIONS|ACCOUNT|10001|FILTER|ALL|STATE|OPEN|COUNT|0|REQ_ID|" + id);
        else
            process_ack(engine, "OK|ACCOUNT|ACCOUNT|10001|EQUITY|10000|REQ_ID|" + id);
        return true;
    }
};

Emergency unknown_outcome() {
    Emergency e;
    e.account = "10001";
    e.phase = EmergencyPhase::OutcomeUnknown;
    e.attempts = 1;
    e.note = "x";
    return e;
}

void BM_EmergencyVerifyStep(benchmark::State& state) {
    Folder f;
    auto engine = new_engine(f);
    FlatTerminal terminal(*engine);
    for (auto _ : state) emergency_close_step(*engine, unknown_outcome());
}
BENCHMARK(BM_EmergencyVerifyStep)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A checked order holds the order lock for one round trip while the step wants it.
void BM_EmergencyStepBehindTheOrderLock(benchmark::State& state) {
    Folder f;
    auto engine = new_engine(f);
    FlatTerminal terminal(*engine);
    for (auto _ : state) {
        std::atomic<bool> held{false};
        std::thread order([&] {
            engine->order_lock.lock();
            held = true;
            (void)engine_send(*engine, cmd::Account{}, "manual");
            engine->order_lock.unlock();
        });
        while (!held) std::this_thread::yield();
        emergency_close_step(*engine, unknown_outcome());
        order.join();
    }
}
BENCHMARK(BM_EmergencyStepBehindTheOrderLock)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChallengeProgress(benchmark::State& state) {
    Folder f;
    auto engine = new_engine(f);
    risk::Challenge c;
    c.account = "10001";
    c.name = "bench";
    c.start_balance = 10'000;
    c.start_ms = now_ms() - 20 * 86'400'000LL;
    c.rules.consistency_pct = 30;
    for (int i = 0; i < 20; ++i)
        c.state.days.push_back({"2026-01-" + std::to_string(10 + i), 10'000.0 + i * 10, 10'000, 10'000.0 + i * 20, true,
                                true, false});
    c.state.balance = 10'400;
    c.state.equity = 10'350;
    engine->challenge.set(c);
    for (auto _ : state) benchmark::DoNotOptimize(challenge_progress(*engine));
}
BENCHMARK(BM_ChallengeProgress)->Unit(benchmark::kMicrosecond);

void BM_UnresolvedCommands100k(benchmark::State& state) {
    Folder f;
    auto engine = new_engine(f);
    {
        auto db = engine->db.lock();
        (void)db->exec("BEGIN");
        auto st = db->prepare(
            "INSERT INTO commands (id, source, wire, state, created_at, ack) VALUES (?1, 'manual', ?2, ?3, ?4, ?5)");
        for (int i = 0; i < 100'000; ++i) {
            const bool open = i % 100 == 0;
            st->reset();
            st->bind_all(std::to_string(i), std::string("BUY|EURUSD|0.1|0|0|0|x"), std::string(open ? "unknown" : "done"),
                         std::int64_t{1'700'000'000'000} + i, std::string("ok"));
            (void)st->run();
        }
        (void)db->exec("COMMIT");
    }
    for (auto _ : state) benchmark::DoNotOptimize(unresolved_commands(*engine));
}
BENCHMARK(BM_UnresolvedCommands100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
