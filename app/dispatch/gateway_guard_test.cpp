// The command guard and the dispatcher in the real program, reached over its gateway.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

extern char** environ;

namespace corvane::dispatch {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class GatewayGuard : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-guard-XXXXXX";
        root = ::mkdtemp(tmpl);
        data = root / "data";
        fs::create_directories(root / "run");
        fs::create_directories(root / "home");
        ::chmod((root / "run").c_str(), 0700);
        std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin", "NO_COLOR=1"};
        std::vector<std::string> args = {CORVANE_BIN,      "--headless", "--data-dir",   data.string(),
                                         "--gateway-port", "0",          "--bridge-port", "0"};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err = (root / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::string out = (root / "stdout.txt").string();
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_EQ(posix_spawn(&pid, CORVANE_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            auto doc = parse_json(read_file(data / "gateway.json"));
            if (doc && doc->is_object() && (*doc)["pid"] == pid) {
                gateway = *doc;
                break;
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "corvane ended: " << read_file(root / "stderr.txt");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no gateway.json";
            std::this_thread::sleep_for(5ms);
        }
        std::string url = gateway["url"];
        port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    net::Headers bearer(const std::string& label) {
        std::string url = gateway["windows"][label];
        return {{"Authorization", "Bearer " + url.substr(url.find("token=") + 6)}};
    }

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
