// The start-up of the real program on a fresh data folder: the time from the process start to the
// start line in the log file, and to the health records of every supervised task that starts at
// start-up. Each iteration starts `corvane` (beside this program) headless on a new folder and
// quits it with SIGTERM. Reported as manual time, one start per iteration.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTasks[] = {"risk monitor", "MetaTrader bridge", "Engine events to the screen", "tray status"};

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

fs::path program() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "corvane";
}

struct Run {
    double to_start_line = 0;   // seconds
    double to_health = 0;
    bool ok = false;
};

Run start_once() {
    char tmpl[] = "/tmp/corvane-bench-startup-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    fs::path data = root / "data";
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    std::vector<std::string> env = {"CORVANE_TEST_CONTROL=1", "CORVANE_OFFLINE=1", "NO_COLOR=1",
                                    "XDG_RUNTIME_DIR=" + (root / "run").string(), "HOME=" + root.string(),
                                    "PATH=/usr/bin:/bin"};
    std::vector<std::string> args = {program().string(), "--headless", "--data-dir", data.string(), "--gateway-port",
                                     "0", "--bridge-port", "0"};
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) return run;
    posix_spawn_file_actions_destroy(&fa);
    const auto deadline = t0 + 30s;

    bool started = false;
    while (!started && Clock::now() < deadline) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / "logs", ec)) {
            if (read_file(entry.path()).find("Orrelby Corvane 0.5.76 started") != std::string::npos) started = true;
        }
        if (!started) std::this_thread::sleep_for(1ms);
    }
    run.to_start_line = std::chrono::duration<double>(Clock::now() - t0).count();

    bool healthy = false;
    Json gateway;
    while (started && !healthy && Clock::now() < deadline) {
        if (!gateway.is_object()) {
            auto doc = parse_json(read_file(data / "gateway.json"));
            if (doc && doc->is_object()) gateway = *doc;
        }
        if (gateway.is_object()) {
            std::string url = gateway["url"];
            std::string main = gateway["windows"]["main"];
            auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
            auto r = net::http_request(port, "GET", "/test/state",
                                       {{"Authorization", "Bearer " + main.substr(main.find("token=") + 6)}});
            if (r && r->status == 200) {
                auto state = parse_json(r->body);
                if (state && (*state)["health"].is_array()) {
                    std::size_t found = 0;
                    for (const char* task : kTasks) {
                        for (const auto& h : (*state)["health"]) found += h["name"] == task;
                    }
                    healthy = found == std::size(kTasks);
                }
            }
        }
        if (!healthy) std::this_thread::sleep_for(1ms);
    }
    run.to_health = std::chrono::duration<double>(Clock::now() - t0).count();
    run.ok = started && healthy;

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return run;
}

void BM_FreshFolderToStartLine(benchmark::State& state) {
    for (auto _ : state) {
        Run r = start_once();
        if (!r.ok) state.SkipWithError("corvane did not come up");
        state.SetIterationTime(r.to_start_line);
    }
}
BENCHMARK(BM_FreshFolderToStartLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FreshFolderToAllHealthRecords(benchmark::State& state) {
    for (auto _ : state) {
        Run r = start_once();
        if (!r.ok) state.SkipWithError("corvane did not come up");
        state.SetIterationTime(r.to_health);
    }
}
BENCHMARK(BM_FreshFolderToAllHealthRecords)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
