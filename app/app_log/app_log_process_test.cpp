// The real program after a storm of warning lines: SIGTERM ends it at once instead of storing the
// backlog row by row, and repeated lines were collapsed on their way into the problem log.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/command_table.hpp"
#include "app/test_support/process.hpp"
#include "core/sqlite/sqlite.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

TEST(AppLogStorm, SigtermAfterAStormEndsPromptlyAndTheRowsWereCollapsed) {
    const fs::path root = make_process_root("corvane-log-storm");
    const fs::path data = root / "data";
    pid_t pid = spawn_process(corvane_args(data), process_env(root), {"/dev/null"}, {root / "stderr.txt"});
    ASSERT_GT(pid, 0);
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
    ASSERT_TRUE(eventually([&] {
        auto r = net::http_request(gw.port, "POST", "/ipc/get_status", gw.bearer("main"));
        return r && r->status == 200;
    }));
    // Every call of a main-window command from the companion window is refused with a warning line.
    std::vector<std::string> names;
    for (const auto& c : dispatch::command_table())
        if (c.name.starts_with("get_") || c.name.starts_with("list_")) names.emplace_back(c.name);
    std::atomic<bool> on{true};
    std::atomic<long> refused{0};
    std::vector<std::thread> storm;
    for (int t = 0; t < 4; ++t) {
        storm.emplace_back([&, t] {
            net::HttpConnection conn(gw.port);
            for (std::size_t i = static_cast<std::size_t>(t); on; i += 4) {
                auto r = conn.request("POST", "/ipc/" + names[i % names.size()], gw.bearer("companion"));
                if (r && r->status == 400) ++refused;
            }
        });
    }
    std::this_thread::sleep_for(3s);
    ::kill(pid, SIGTERM);
    const int status = wait_exit(pid, 15s);
    on = false;
    for (auto& t : storm) t.join();
    if (status < 0) kill_and_reap(pid);
    EXPECT_EQ(status, 0) << "the program did not end within 15 s of SIGTERM";
    ASSERT_GT(refused.load(), 1000);
    auto db = sql::Db::open((data / "history.db").string(), false, true);
    ASSERT_TRUE(db) << db.error().message;
    auto rows = db->query_int("SELECT COUNT(*) FROM app_log WHERE message LIKE 'refused %'");
    ASSERT_TRUE(rows && *rows);
    EXPECT_LT(**rows, refused.load());  // identical lines waiting together became one row
    auto collapsed = db->query_int("SELECT COUNT(*) FROM app_log WHERE message LIKE '% (repeated % times)'");
    ASSERT_TRUE(collapsed && *collapsed);
    EXPECT_GT(**collapsed, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace corvane::app
