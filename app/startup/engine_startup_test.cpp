// The real program on a fresh data folder creates trading.db at its final version; a damaged
// trading.db ends the start with the engine-database alert before anything else is touched.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"

extern char** environ;

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Program {
    fs::path root;
    fs::path data;
    pid_t pid = -1;

    Program() {
        char tmpl[] = "/tmp/corvane-engine-start-XXXXXX";
        root = ::mkdtemp(tmpl);
        data = root / "data";
        fs::create_directories(root / "run");
        fs::create_directories(root / "home");
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait(10s);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void spawn() {
        std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {CORVANE_BIN, "--headless", "--data-dir", data.string(),
                                         "--gateway-port", "0", "--bridge-port", "0"};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err = (root / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_EQ(posix_spawn(&pid, CORVANE_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    // Exit status, or -1 while it still runs after the timeout.
    int wait(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::string stderr_text() {
        std::ifstream in(root / "stderr.txt");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST(EngineStartup, FreshFolderGetsTradingDbAtItsFinalVersion) {
    Program p;
    p.spawn();
    // The gateway comes up before the engine: wait for the engine's start too.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    int version = 0;
    while (version != 10) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.stderr_text();
        ASSERT_EQ(p.wait(5ms), -1) << p.stderr_text();
        if (!fs::exists(p.data / "trading.db")) continue;
        auto db = sql::Db::open((p.data / "trading.db").string(), false, true);
        if (db) version = db->user_version().value_or(0);
    }
    auto db = sql::Db::open((p.data / "trading.db").string(), false, true);
    EXPECT_EQ(**db->query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'commands'"), 1);
    while (!fs::exists(p.data / "gateway.json")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.stderr_text();
        ASSERT_EQ(p.wait(5ms), -1) << p.stderr_text();
    }
    ::kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait(20s), 0);
}

TEST(EngineStartup, DamagedTradingDbEndsTheStartWithItsAlert) {
    Program p;
    fs::create_directories(p.data);
    {
        std::ofstream out(p.data / "trading.db", std::ios::binary);
        out << std::string(4096, 'x');
    }
    p.spawn();
    int status = p.wait(30s);
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    EXPECT_NE(p.stderr_text().find("The trading database (trading.db) couldn't be opened or upgraded"),
              std::string::npos)
        << p.stderr_text();
    EXPECT_FALSE(fs::exists(p.data / "history.db"));
}

}  // namespace
}  // namespace corvane::app
