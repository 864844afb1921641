// MetaTrader set-up: the day-log scans over a busy day's Experts log and terminal journal, the
// hosts-file check over a long hosts file, and a whole discovery of ten data folders (one pgrep run
// per folder dominates it).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "engine/ea_setup/discovery.hpp"
#include "engine/ea_setup/probe.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane::ea_setup;

std::string experts_log(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 7) s += "0\t12:00:01.123\tGantrel (EURUSD,H1)\tWebRequest error 4060 http://corvane.localhost/x\r\n";
        else if (i % 50 == 9) s += "0\t12:00:02.000\tGantrel (EURUSD,H1)\tbridge reachable again\r\n";
        else s += "0\t12:00:00.000\tGantrel (EURUSD,H1)\tpoll ok: 0 commands, equity 10234.55\r\n";
    }
    return s;
}

void BM_ScanExpertsLog(benchmark::State& state) {
    const std::string log = experts_log(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scan_experts_log(log));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ScanExpertsLog)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_ScanTerminalJournal(benchmark::State& state) {
    std::string log;
    for (int i = 0; i < state.range(0); ++i)
        log += i % 2 ? "0\t12:00:00.000\tExperts\texpert Gantrel (EURUSD,H1) loaded successfully\r\n"
                     : "0\t12:00:00.000\tExperts\texpert Gantrel EURUSD,H1: removed\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(scan_terminal_journal(log));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ScanTerminalJournal)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_HostsHasEntry(benchmark::State& state) {
    const fs::path file = fs::temp_directory_path() / ("corvane-bench-hosts-" + std::to_string(::getpid()));
    {
        std::ofstream out(file);
        for (int i = 0; i < state.range(0); ++i) out << "0.0.0.0 ads" << i << ".example # blocked\n";
        out << "127.0.0.1 localhost corvane.localhost\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(hosts_has_entry("corvane.localhost", file));
    fs::remove(file);
}
BENCHMARK(BM_HostsHasEntry)->Arg(10)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_DiscoverTenTerminals(benchmark::State& state) {
    const fs::path home = fs::temp_directory_path() / ("corvane-bench-home-" + std::to_string(::getpid()));
    const fs::path users = home / "Library/Application Support/net.metaquotes.wine.metatrader5/drive_c/users/u/"
                                  "AppData/Roaming/MetaQuotes/Terminal";
    for (int i = 0; i < 10; ++i) {
        const fs::path d = users / ("T" + std::to_string(i));
        fs::create_directories(d / "MQL5/Experts");
        std::ofstream(d / "MQL5/Experts/Gantrel.ex5") << "EX5";
        std::ofstream(d / "MQL5/Experts/Gantrel.version") << "3.05";
        std::ofstream(d / "origin.txt") << "C:\\Program Files\\MT5 " << i;
    }
    SetupEnv env;
    env.home = home;
    env.today = [] { return std::string("20261217"); };
    for (auto _ : state) benchmark::DoNotOptimize(discover_terminals(env));
    fs::remove_all(home);
}
BENCHMARK(BM_DiscoverTenTerminals)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
