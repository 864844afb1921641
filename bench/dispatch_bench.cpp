// Dispatch of one IPC call through the command guard, the dispatcher and the handler frame, without
// the gateway: name lookup, window check, argument decoding, body, one reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/runtime.hpp"

using namespace corvane;
using corvane::dispatch::Args;

namespace {

void register_probe(dispatch::Dispatcher& d) {
    d.register_handler("acknowledge_unprotected", [](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        return Json(*ticket + 1);
    });
    d.register_handler("get_status", [](const Args&) -> Result<Json> { return Json(nullptr); });
}

}  // namespace

// A blocking command on the calling thread, as the IPC-delivery thread runs it.
static void BM_DispatchBlockingInline(benchmark::State& state) {
    dispatch::Dispatcher d(dispatch::inline_executors());
    register_probe(d);
    auto handler = dispatch::command_handler(d);
    std::int64_t sum = 0;
    shell::Reply reply = [&sum](Result<Json> r) { sum += r ? r->get<std::int64_t>() : -1; };
    for (auto _ : state) {
        handler(shell::Invocation{"main", "acknowledge_unprotected", Json{{"ticket", 41}}, std::nullopt}, reply);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DispatchBlockingInline);

// The same call with the invocation built outside the timed part (guard + lookup + frame only).
static void BM_DispatchBlockingInlinePrebuilt(benchmark::State& state) {
    dispatch::Dispatcher d(dispatch::inline_executors());
    register_probe(d);
    auto handler = dispatch::command_handler(d);
    Json args{{"ticket", 41}};
    std::int64_t sum = 0;
    shell::Reply reply = [&sum](Result<Json> r) { sum += r ? r->get<std::int64_t>() : -1; };
    for (auto _ : state) {
        state.PauseTiming();
        shell::Invocation inv{"main", "acknowledge_unprotected", args, std::nullopt};
        state.ResumeTiming();
        handler(std::move(inv), reply);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DispatchBlockingInlinePrebuilt);

static void BM_LookupAllNames(benchmark::State& state) {
    auto table = dispatch::command_table();
    for (auto _ : state) {
        int hits = 0;
        for (const auto& c : table) hits += dispatch::find_command(c.name) >= 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(table.size()));
}
BENCHMARK(BM_LookupAllNames);

// A blocking command handed to the IPC thread of the runtime, until its reply arrives (cross-thread
// hand-off included).
static void BM_DispatchBlockingOnIpcThread(benchmark::State& state) {
    dispatch::IpcRuntime runtime(1);
    dispatch::Dispatcher d(runtime.executors());
    register_probe(d);
    auto handler = dispatch::command_handler(d);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    shell::Reply reply = [&](Result<Json>) {
        std::lock_guard l(m);
        done = true;
        cv.notify_one();
    };
    for (auto _ : state) {
        done = false;
        handler(shell::Invocation{"main", "acknowledge_unprotected", Json{{"ticket", 41}}, std::nullopt}, reply);
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
    }
}
BENCHMARK(BM_DispatchBlockingOnIpcThread);
BENCHMARK_MAIN();
