// The real program with --bridge-port, and corvane-sim-ea connecting to it with the key from its
// settings file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json/json.hpp"
#include "engine/bridge/http_server.hpp"
#include "engine/bridge/testing/raw_http.hpp"

extern char** environ;

namespace corvane::sim_ea {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Child {
    pid_t pid = -1;
    int err_fd = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 500; ++i) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        if (err_fd >= 0) ::close(err_fd);
    }
};

void start(Child& c, std::vector<std::string> args, const std::vector<std::string>& env, bool capture_stderr) {
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (capture_stderr) {
        ASSERT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&c.pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    if (capture_stderr) {
        ::close(fds[1]);
        c.err_fd = fds[0];
    }
}

// Reads stderr until a line contains `needle`; false after the time-out or at the end.
bool wait_line(int fd, const std::string& needle, std::chrono::milliseconds timeout, std::string& seen) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[512];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(LiveApp, BridgePortTakesEffectAndTheSimulatedEaConnectsWithTheSettingsKey) {
    char tmpl[] = "/tmp/corvane-live-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "run");
    fs::create_directories(root / "home");
    fs::permissions(root / "run", fs::perms::owner_all);
    std::uint16_t port = 0;
    {
        auto probe = bridge::system_binder()->bind_loopback(0);  // a free port, released at once
        ASSERT_TRUE(probe);
        port = probe->port();
    }
    std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                    "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin"};
    {
        Child app;
        start(app, {CORVANE_BIN, "--headless", "--data-dir", (root / "data").string(), "--gateway-port", "0",
                    "--bridge-port", std::to_string(port)},
              env, false);
        bool up = false;
        for (int i = 0; i < 400 && !up; ++i) {
            up = bridge::testing::http(port, "GET", "/health").body == "ok";
            if (!up) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(up) << "the bridge did not answer on port " << port;
        std::ifstream in(root / "data" / "settings.json");
        auto settings = parse_json(std::string((std::istreambuf_iterator<char>(in)), {}));
        ASSERT_TRUE(settings);
        std::string key = (*settings)["api_key"].get<std::string>();
        ASSERT_FALSE(key.empty());
        std::string url = "http://127.0.0.1:" + std::to_string(port);

        Child ea;
        start(ea, {CORVANE_SIM_EA_BIN, "--url", url, "--key", key, "--poll-ms", "50"}, env, true);
        std::string seen;
        EXPECT_TRUE(wait_line(ea.err_fd, "connected", 20s, seen)) << seen;

        Child stranger;
        start(stranger, {CORVANE_SIM_EA_BIN, "--url", url, "--key", "not-the-key", "--poll-ms", "50"}, env, true);
        std::string refused;
        EXPECT_TRUE(wait_line(stranger.err_fd, "connect failed: HTTP 401", 20s, refused)) << refused;
        EXPECT_EQ(refused.find("not-the-key"), std::string::npos);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace corvane::sim_ea
