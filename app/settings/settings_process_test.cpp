// The settings step of a started corvane: corrections written back, an unreadable file set aside.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/settings/settings.hpp"

namespace corvane::settings {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SettingsProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-settings-app-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        data_ = root_ / "data";
        fs::create_directories(data_);
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "home");
        ::chmod((root_ / "run").c_str(), 0700);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts corvane headless on the data folder and waits until `done` holds (or it ends).
    void run_until(const std::function<bool()>& done) {
        std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                        "HOME=" + (root_ / "home").string(), "PATH=/usr/bin:/bin"};
        std::vector<std::string> args = {CORVANE_BIN, "--headless", "--data-dir", data_.string(), "--gateway-port", "0",
                                         "--bridge-port", "0"};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err = (root_ / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid_, CORVANE_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "corvane ended: " << read_file(root_ / "stderr.txt");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(root_ / "stderr.txt");
            std::this_thread::sleep_for(10ms);
        }
    }

    fs::path root_, data_;
    pid_t pid_ = -1;
};

TEST_F(SettingsProcess, OldFallbackPortBecomes80AndIsWrittenBack) {
    std::ofstream(data_ / "settings.json") << R"({"bridge_port": 47821, "api_key": "0123456789abcdef0123456789abcdef"})";
    run_until([&] {
        auto s = read_settings_map(read_file(data_ / "settings.json"));
        return s && s->bridge_port == 80;
    });
    auto s = read_settings_map(read_file(data_ / "settings.json"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->api_key, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Json::parse(read_file(data_ / "settings.json")).size(), 21u);
}

TEST_F(SettingsProcess, UnreadableFileIsSetAsideAndSalvaged) {
    std::ofstream(data_ / "settings.json") << R"({"bridge_port": 70000, "magic": 5, "limits": {"max_lots": "x"}})";
    auto corrupt = [&] {
        for (const auto& e : fs::directory_iterator(data_))
            if (e.path().filename().string().starts_with("settings.corrupt-")) return e.path();
        return fs::path();
    };
    run_until([&] { return !corrupt().empty() && fs::exists(data_ / "settings.json"); });
    auto s = read_settings_map(read_file(data_ / "settings.json"));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->magic, 5);
    EXPECT_EQ(s->bridge_port, 80);
    EXPECT_TRUE(s->limits.trading_halted);
    EXPECT_EQ(s->api_key.size(), 32u);
    EXPECT_EQ(read_file(corrupt()), R"({"bridge_port": 70000, "magic": 5, "limits": {"max_lots": "x"}})");
}

}  // namespace
}  // namespace corvane::settings
