// The command guard and the dispatcher in the real program, reached over its gateway.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::dispatch {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class GatewayGuard : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-guard");
        data = root / "data";
        pid = spawn_process(corvane_args(data), process_env(root), {root / "stdout.txt"}, {root / "stderr.txt"});
        ASSERT_GT(pid, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
        gateway = gw.doc;
        port = gw.port;
    }

    void TearDown() override {
        kill_and_reap(pid);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    net::Headers bearer(const std::string& label) { return Gateway{gateway, port}.bearer(label); }

    // Status and body of one call; the first calls may arrive before start-up has put the
    // dispatcher in place, so a not-found answer for a served name is retried for a while.
    std::pair<int, std::string> call(const std::string& label, const std::string& command, const std::string& body = "{}") {
        auto r = net::http_request(port, "POST", "/ipc/" + command, bearer(label), body);
        EXPECT_TRUE(r.has_value());
        if (!r) return {0, ""};
        return {r->status, r->body};
    }

    fs::path root, data;
    pid_t pid = -1;
    Json gateway;
    std::uint16_t port = 0;
};

TEST_F(GatewayGuard, EachWindowReachesOnlyItsCommands) {
    // Wait until the guard is in place: a companion call of a main-window command is refused by it.
    std::pair<int, std::string> refused;
    for (int i = 0; i < 2000; ++i) {
        refused = call("companion", "get_status");
        if (refused.first == 400) break;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(refused, (std::pair<int, std::string>{400, R"("get_status is not available in this window")"}));
    EXPECT_EQ(call("companion", "companion_forget"),
              (std::pair<int, std::string>{400, R"("companion_forget is not available in this window")"}));
    EXPECT_EQ(call("companion", "no_such_command"),
              (std::pair<int, std::string>{400, R"("no_such_command is not available in this window")"}));
    // Empty or malformed names from a window other than the main one meet the guard too.
    EXPECT_EQ(call("companion", ""), (std::pair<int, std::string>{400, R"(" is not available in this window")"}));
    EXPECT_EQ(call("companion", "get.status"),
              (std::pair<int, std::string>{400, R"("get.status is not available in this window")"}));
    // The 18 commands of the companion window pass the guard (those without a handler yet are then
    // answered "not found" by the dispatcher, never refused).
    int passed = 0;
    for (const auto& info : command_table()) {
        if (!companion_may_call(info.name)) continue;
        auto [status, body] = call("companion", std::string(info.name));
        EXPECT_EQ(body.find("is not available in this window"), std::string::npos) << info.name;
        if (status == 404) {
            EXPECT_EQ(body, "\"Command " + std::string(info.name) + " not found\"");
        }
        ++passed;
    }
    EXPECT_EQ(passed, 18);
    // The main window: an unknown name, and a name of the table without a handler yet.
    EXPECT_EQ(call("main", "get_statuz"), (std::pair<int, std::string>{404, R"("Command get_statuz not found")"}));
    EXPECT_EQ(call("main", "Get_status"), (std::pair<int, std::string>{404, R"("Command Get_status not found")"}));
    EXPECT_EQ(call("main", "get.status"), (std::pair<int, std::string>{404, R"("Command get.status not found")"}));

    // The warning line is in the application log, which is complete once the program has quit.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    pid = -1;
    std::string log;
    for (const auto& e : fs::directory_iterator(data / "logs")) log += read_file(e.path());
    // How far the command table is served: printed for the record.
    auto served = log.find(" INFO corvane_desktop_lib: serving ");
    ASSERT_NE(served, std::string::npos) << log;
    std::string line = log.substr(served + 1, log.find('\n', served) - served - 1);
    std::cout << "[ served   ] " << line << std::endl;
    RecordProperty("served", line);
    EXPECT_NE(log.find(" WARN corvane_desktop_lib: refused get_status from the companion window: not one of its commands"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace corvane::dispatch
