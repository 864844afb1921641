// Dispatch of one IPC call through the command guard, the dispatcher and the handler frame, without
// the gateway: name lookup, window check, argument decoding, body, one reply.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>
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

// The same call with the invocation built outside the timed part (guard + lookup + frame only): a
// batch of calls is built while the timer is paused, then dispatched, so the pause is paid once per
// 1,000 calls rather than once per call (a pause costs more than the call it would leave out).
static void BM_DispatchBlockingInlinePrebuilt(benchmark::State& state) {
    constexpr std::size_t kBatch = 1000;
    dispatch::Dispatcher d(dispatch::inline_executors());
    register_probe(d);
    auto handler = dispatch::command_handler(d);
    const shell::Invocation prototype{"main", "acknowledge_unprotected", Json{{"ticket", 41}}, std::nullopt};
    std::vector<shell::Invocation> batch;
    std::int64_t sum = 0;
    shell::Reply reply = [&sum](Result<Json> r) { sum += r ? r->get<std::int64_t>() : -1; };
    for (auto _ : state) {
        state.PauseTiming();
        batch.assign(kBatch, prototype);
        state.ResumeTiming();
        for (auto& inv : batch) handler(std::move(inv), reply);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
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
// hand-off included). Against BM_DispatchBlockingInline this is the price of the IPC thread: two
// thread wake-ups per call, tens of microseconds against well under one in-process.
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
BENCHMARK(BM_DispatchBlockingOnIpcThread)->UseRealTime();

// close_all through the runtime, until its answer, with 0 or 16 slow asynchronous calls (and one slow
// blocking call) holding the other threads: the trading threads keep its time the same.
static void BM_CloseAllWhileSlowCallsWait(benchmark::State& state) {
    const int slow = static_cast<int>(state.range(0));
    dispatch::IpcRuntime runtime;
    dispatch::Dispatcher d(runtime.executors());
    std::mutex hold_m;  // the slow bodies' own, so answering close_all wakes none of them
    std::condition_variable hold_cv;
    bool release = false;
    int held = 0;
    auto hold = [&](const Args&) -> Result<Json> {
        std::unique_lock l(hold_m);
        ++held;
        hold_cv.notify_all();
        hold_cv.wait(l, [&] { return release; });
        return Json("late");
    };
    std::mutex m;
    std::condition_variable cv;
    d.register_handler("check_provider", hold);
    d.register_handler("get_status", hold);
    d.register_handler("close_all", [](const Args&) -> Result<Json> { return Json("closed"); });
    auto handler = dispatch::command_handler(d);
    std::atomic<int> late{0};
    for (int i = 0; i < slow; ++i)
        handler(shell::Invocation{"main", "check_provider", Json::object(), std::nullopt}, [&](Result<Json>) { ++late; });
    if (slow > 0) {
        handler(shell::Invocation{"main", "get_status", Json::object(), std::nullopt}, [&](Result<Json>) { ++late; });
        std::unique_lock l(hold_m);
        hold_cv.wait(l, [&] { return held >= 5; });  // four asynchronous threads and the IPC thread
    }
    bool done = false;
    shell::Reply reply = [&](Result<Json>) {
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
    };
    for (auto _ : state) {
        {
            std::lock_guard l(m);
            done = false;
        }
        handler(shell::Invocation{"main", "close_all", Json::object(), std::nullopt}, reply);
        std::unique_lock l(m);
        cv.wait(l, [&] { return done; });
    }
    state.counters["slow_calls_waiting"] = slow > 0 ? slow + 1 - late.load() : 0;
    {
        std::lock_guard l(hold_m);
        release = true;
        hold_cv.notify_all();
    }
    runtime.stop();
}
BENCHMARK(BM_CloseAllWhileSlowCallsWait)->Arg(0)->Arg(16)->UseRealTime();
BENCHMARK_MAIN();
