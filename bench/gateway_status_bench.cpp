// get_status over the real program's gateway (started beside this program, headless, on a fresh
// folder) on a kept-alive connection, with no other connections and with 1,000 half-open ones
// (a start line and part of a header, never finished); against a minimal loopback HTTP server in
// the same run (one thread, a fixed answer), the floor for a loopback round trip.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"
#include "platform/net/testing/raw_connection.hpp"

namespace {

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Program {
    fs::path root;
    pid_t pid = -1;
    std::uint16_t port = 0;
    net::Headers headers;

    Program() {
        char tmpl[] = "/tmp/corvane-bench-status-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root / "run");
        ::chmod((root / "run").c_str(), 0700);
        std::error_code ec;
        const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path() / "corvane";
        std::vector<std::string> env = {"CORVANE_OFFLINE=1", "NO_COLOR=1", "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "HOME=" + root.string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {bin.string(), "--headless", "--data-dir", (root / "data").string(),
                                         "--gateway-port", "0", "--bridge-port", "0"};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            auto doc = parse_json(read_file(root / "data" / "gateway.json"));
            if (doc && doc->is_object() && (*doc)["pid"] == pid) {
                std::string url = (*doc)["url"];
                std::string main = (*doc)["windows"]["main"];
                port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
                headers = {{"Authorization", "Bearer " + main.substr(main.find("token=") + 6)}};
                auto r = net::http_request(port, "POST", "/ipc/get_status", headers);
                if (r && r->status == 200) return;
            }
            std::this_thread::sleep_for(5ms);
        }
        port = 0;
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Program& program() {
    static Program p;
    return p;
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void round_trips(benchmark::State& state, std::uint16_t port, const std::string& target, const net::Headers& headers) {
    net::HttpConnection conn(port);
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = conn.request("POST", target, headers);
        auto t1 = std::chrono::steady_clock::now();
        if (!r || r->status != 200) {
            state.SkipWithError("the round trip failed");
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    percentiles(state, us);
}

void BM_GetStatusOverGateway(benchmark::State& state) {
    Program& p = program();
    if (p.port == 0) {
        state.SkipWithError("corvane did not start");
        return;
    }
    const std::string half = "POST /ipc/get_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(p.port) +
                             "\r\nAuthorization: Bearer x\r\nContent-Len";
    std::vector<std::unique_ptr<net::testing::RawConnection>> held;
    for (int i = 0; i < state.range(0); ++i) held.push_back(std::make_unique<net::testing::RawConnection>(p.port, half));
    round_trips(state, p.port, "/ipc/get_status", p.headers);
    state.counters["half_open"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_GetStatusOverGateway)->Arg(0)->Arg(1000)->Iterations(3000)->UseRealTime();

// One thread, kept-alive connections, a fixed 2-byte answer to every request.
struct MinimalServer {
    int listen_fd = -1;
    std::uint16_t port = 0;
    std::thread thread;

    MinimalServer() {
        listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd, 16);
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
            std::string buf;
            char chunk[4096];
            for (;;) {
                auto end = buf.find("\r\n\r\n");
                if (end == std::string::npos) {
                    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) break;
                    buf.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
                buf.erase(0, end + 4);  // requests without a body
                if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) <= 0) break;
            }
            ::close(fd);
        });
    }
    ~MinimalServer() {
        ::shutdown(listen_fd, SHUT_RDWR);
        ::close(listen_fd);
        thread.join();
    }
};

void BM_MinimalLoopbackServer(benchmark::State& state) {
    MinimalServer server;
    round_trips(state, server.port, "/ipc/get_status", {});
}
BENCHMARK(BM_MinimalLoopbackServer)->Iterations(3000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
