// The real program on a fresh data folder creates trading.db at its final version; a damaged
// trading.db ends the start with the engine-database alert before anything else is touched.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

struct Program {
    fs::path root;
    fs::path data;
    pid_t pid = -1;

    Program() {
        root = make_process_root("corvane-engine-start");
        data = root / "data";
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
        pid = spawn_process(corvane_args(data), process_env(root), {}, {root / "stderr.txt"});
        ASSERT_GT(pid, 0);
    }
    // Exit status, or -1 while it still runs after the timeout.
    int wait(std::chrono::milliseconds timeout) {
        int status = wait_exit(pid, timeout);
        if (status != -1) pid = -1;
        return status;
    }
    std::string stderr_text() { return read_file(root / "stderr.txt"); }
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
