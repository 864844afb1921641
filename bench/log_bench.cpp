#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/log/log.hpp"

namespace {

namespace fs = std::filesystem;

// Logging running into a temporary folder, standard output off (a benchmark's own output would
// drown in it), and one added sink with the in-app log's kind of filter.
struct Running {
    fs::path dir = fs::temp_directory_path() / ("corvane-log-bench-" + std::to_string(::getpid()));
    Running() {
        fs::remove_all(dir);
        corvane::log::Options o;
        o.to_stdout = false;
        corvane::log::init(dir, o);
        corvane::log::add_sink(
            +[](corvane::log::Level level, std::string_view target) {
                using corvane::log::Level;
                return level == Level::Error || (level == Level::Info && (target == "executor" || target == "alerts")) ||
                       (level == Level::Warn && corvane::log::is_own_module_path(target));
            },
            [](const corvane::log::Event&) {});
    }
    ~Running() {
        corvane::log::flush_and_stop(std::chrono::seconds(5));
        fs::remove_all(dir);
    }
};

Running& running() {
    static Running r;
    return r;
}

}  // namespace

// An INFO line of a target the file filter drops ("journal"): one check, nothing formatted.
static void BM_LogDroppedInfo(benchmark::State& state) {
    running();
    int i = 0;
    for (auto _ : state) {
        LOG_INFO("journal", "entry {} saved for {}", ++i, "EURUSD");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogDroppedInfo);

// A DEBUG line of an own module.
static void BM_LogDroppedDebug(benchmark::State& state) {
    running();
    int i = 0;
    for (auto _ : state) {
        LOG_DEBUG("corvane_engine::queue", "tick {} {}", ++i, 1.08512);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LogDroppedDebug);

// An accepted INFO line: formatted and queued on the caller's thread; the writer thread writes it.
static void BM_LogAcceptedLine(benchmark::State& state) {
    running();
    auto dropped_before = corvane::log::dropped_lines();
    int i = 0;
    for (auto _ : state) {
        LOG_INFO("corvane_engine::queue", "command {} sent: BUY 0.10 EURUSD at {} (sl {})", ++i, 1.08512, 1.0825);
        if ((i & 0xFFF) == 0) {
            state.PauseTiming();
            corvane::log::flush(std::chrono::seconds(5));  // keep the queue from filling up
            state.ResumeTiming();
        }
    }
    corvane::log::flush(std::chrono::seconds(5));
    state.counters["dropped"] = static_cast<double>(corvane::log::dropped_lines() - dropped_before);
}
BENCHMARK(BM_LogAcceptedLine);

// Sustained rate from 4 threads without pauses: lines beyond the queue are dropped, never waited for.
static void BM_LogAcceptedLineThreads(benchmark::State& state) {
    running();
    int i = 0;
    for (auto _ : state) LOG_WARN("corvane_desktop_lib::supervise", "task {} restarted", ++i);
}
BENCHMARK(BM_LogAcceptedLineThreads)->Threads(4);

BENCHMARK_MAIN();
