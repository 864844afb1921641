// The settings step of a started corvane: corrections written back, an unreadable file set aside.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/settings/settings.hpp"

namespace corvane::settings {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class SettingsProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_process_root("corvane-settings-app");
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void TearDown() override {
        kill_and_reap(pid_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Starts corvane headless on the data folder and waits until `done` holds (or it ends).
    void run_until(const std::function<bool()>& done) {
        pid_ = spawn_process(corvane_args(data_), process_env(root_), {"/dev/null"}, {root_ / "stderr.txt"});
        ASSERT_GT(pid_, 0);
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
