// The native desktop on a virtual X display: a post to the toolkit's thread and back (p50 and p99
// as counters), the real program's start to its main window's page loaded (manual time, one start
// per iteration), and the memory of the whole process tree with both windows open against the
// same program on the browser path (--headless: the browser itself is the trader's and not
// counted). Without a display the program starts itself again under
// `dbus-run-session -- xvfb-run`; where neither exists it runs nothing.
#include <benchmark/benchmark.h>

#ifdef CORVANE_NATIVE_SHELL

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"
#include "platform/shell/native/gtk_desktop.hpp"

extern char** environ;

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

shell::Desktop* g_desktop = nullptr;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::int64_t wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void BM_DesktopPostRoundTrip(benchmark::State& state) {
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        g_desktop->call([] {});
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}
BENCHMARK(BM_DesktopPostRoundTrip);

// The process and every descendant.
std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            std::string stat = read_file(fs::path("/proc") / e->d_name / "stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char st = 0;
            pid_t ppid = 0;
            rest >> st >> ppid;
            parent[pid] = ppid;
        }
        closedir(d);
    }
    std::vector<pid_t> out{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto [pid, ppid] : parent) {
            if (std::find(out.begin(), out.end(), ppid) != out.end() &&
                std::find(out.begin(), out.end(), pid) == out.end()) {
                out.push_back(pid);
                grew = true;
            }
        }
    }
    return out;
}

// Total Pss and Rss of a process tree, in MiB.
std::pair<double, double> tree_memory(pid_t root) {
    double pss = 0, rss = 0;
    for (pid_t pid : process_tree(root)) {
        std::istringstream in(read_file(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
        for (std::string key; in >> key;) {
            long kb = 0;
            if (key == "Pss:" && in >> kb) pss += kb / 1024.0;
            if (key == "Rss:" && in >> kb) rss += kb / 1024.0;
        }
    }
    return {pss, rss};
}

struct Started {
    pid_t pid = -1;
    fs::path root;
    std::uint16_t port = 0;
    std::string token;
};

Started start_program(bool headless) {
    Started s;
    char tmpl[] = "/tmp/corvane-bench-desktop-XXXXXX";
    s.root = ::mkdtemp(tmpl);
    fs::create_directories(s.root / "run");
    ::chmod((s.root / "run").c_str(), 0700);
    std::vector<std::string> env = {"CORVANE_TEST_CONTROL=1", "CORVANE_OFFLINE=1", "NO_COLOR=1",
                                    "XDG_RUNTIME_DIR=" + (s.root / "run").string(), "HOME=" + s.root.string(),
                                    "PATH=/usr/bin:/bin", "DISPLAY=" + env_or_empty("DISPLAY"),
                                    "DBUS_SESSION_BUS_ADDRESS=" + env_or_empty("DBUS_SESSION_BUS_ADDRESS"),
                                    "XAUTHORITY=" + env_or_empty("XAUTHORITY")};
    std::error_code ec;
    fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "corvane";
    std::vector<std::string> args = {program.string(), "--data-dir", (s.root / "data").string(), "--gateway-port",
                                     "0", "--bridge-port", "0"};
    if (headless) args.push_back("--headless");
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&s.pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return s;
}

bool wait_gateway(Started& s, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        auto doc = parse_json(read_file(s.root / "data" / "gateway.json"));
        if (doc && doc->is_object() && (*doc)["pid"] == s.pid) {
            std::string url = (*doc)["url"];
            s.port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
            std::string main = (*doc)["windows"]["main"];
            s.token = main.substr(main.find("token=") + 6);
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

Json test_state(const Started& s) {
    auto r = net::http_request(s.port, "GET", "/test/state", {{"Authorization", "Bearer " + s.token}});
    return r && r->status == 200 ? parse_json(r->body).value_or(Json()) : Json();
}

void stop_program(Started& s) {
    if (s.pid > 0) {
        ::kill(s.pid, SIGTERM);
        int status = 0;
        waitpid(s.pid, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(s.root, ec);
}

void BM_DesktopStartToPageLoaded(benchmark::State& state) {
    double pss = 0, rss = 0, after_gateway_ms = 0;
    for (auto _ : state) {
        const std::int64_t t0 = wall_ms();
        Started s = start_program(false);
        const auto deadline = Clock::now() + 30s;
        bool ok = s.pid > 0 && wait_gateway(s, deadline);
        const std::int64_t gateway_at = wall_ms();
        std::int64_t loaded_at = 0;
        while (ok && Clock::now() < deadline) {
            Json st = test_state(s);
            if (st.contains("native")) {
                const Json& w = st["native"]["windows"];
                if (w.contains("main") && w["main"]["loaded"] == true) loaded_at = w["main"]["loaded_at_ms"];
                // Both windows open and loaded: the memory of the whole tree.
                if (loaded_at && w.contains("companion") && w["companion"]["loaded"] == true) break;
            }
            std::this_thread::sleep_for(2ms);
        }
        if (!loaded_at) {
            stop_program(s);
            state.SkipWithError("the main window's page never loaded");
            return;
        }
        state.SetIterationTime(static_cast<double>(loaded_at - t0) / 1000.0);
        after_gateway_ms += static_cast<double>(loaded_at - gateway_at);
        std::this_thread::sleep_for(500ms);  // the pages settle
        std::tie(pss, rss) = tree_memory(s.pid);
        stop_program(s);
    }
    state.counters["tree_pss_mib"] = pss;
    state.counters["tree_rss_mib"] = rss;
    // The window's own share: from gateway.json (written mid-way through the start-up) to the page.
    state.counters["gateway_to_loaded_ms"] = after_gateway_ms / std::max<double>(1, state.iterations());
}
BENCHMARK(BM_DesktopStartToPageLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BrowserPathMemory(benchmark::State& state) {
    double pss = 0, rss = 0;
    for (auto _ : state) {
        Started s = start_program(true);
        const auto deadline = Clock::now() + 30s;
        bool ok = s.pid > 0 && wait_gateway(s, deadline);
        while (ok && Clock::now() < deadline && test_state(s)["windows"]["companion"]["visible"] != true) {
            std::this_thread::sleep_for(2ms);
        }
        std::this_thread::sleep_for(500ms);
        std::tie(pss, rss) = tree_memory(s.pid);
        stop_program(s);
    }
    state.counters["tree_pss_mib"] = pss;
    state.counters["tree_rss_mib"] = rss;
}
BENCHMARK(BM_BrowserPathMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Starts this program again inside its own session bus and virtual display.
int run_under_xvfb(int argc, char** argv) {
    std::vector<std::string> args = {"dbus-run-session", "--", "xvfb-run", "-a", "-n", "160", "-s",
                                     "-screen 0 1280x800x24"};
    std::error_code ec;
    args.push_back(fs::read_symlink("/proc/self/exe", ec).string());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> v;
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    ::setenv("CORVANE_BENCH_UNDER_XVFB", "1", 1);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dbus-run-session", nullptr, nullptr, v.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (env_or_empty("DISPLAY").empty()) {
        if (env_or_empty("CORVANE_BENCH_UNDER_XVFB").empty()) {
            int rc = run_under_xvfb(argc, argv);
            if (rc >= 0) return rc;
        }
        std::fprintf(stderr, "desktop_bench: no display and no xvfb-run; nothing measured\n");
        return 0;
    }
    char tmpl[] = "/tmp/corvane-bench-gtk-XXXXXX";
    fs::path data = ::mkdtemp(tmpl);
    shell::DesktopOptions options;
    options.data_dir = data;
    auto desktop = shell::open_gtk_desktop(options);
    if (!desktop) {
        std::fprintf(stderr, "desktop_bench: the display could not be opened; nothing measured\n");
        return 0;
    }
    g_desktop = desktop.get();
    // The toolkit's loop on this thread, the benchmarks on another.
    int status = 0;
    std::thread worker([&] {
        benchmark::Initialize(&argc, argv);
        if (!benchmark::ReportUnrecognizedArguments(argc, argv)) benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        desktop->quit();
    });
    desktop->run();
    worker.join();
    desktop.reset();
    std::error_code ec;
    fs::remove_all(data, ec);
    return status;
}

#else

int main() { return 0; }

#endif
