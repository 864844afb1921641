// The records-database step of a started corvane: a new history.db at the newest version, and a
// records database that cannot be opened ending the start-up with its sentence.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "agents/records_db/copies.hpp"
#include "agents/records_db/migrate.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace corvane;

class RecordsStep : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-records-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        data_ = root_ / "data";
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "home");
        fs::create_directories(data_);
        ::chmod((root_ / "run").c_str(), 0700);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void spawn() {
        std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                        "HOME=" + (root_ / "home").string(), "PATH=/usr/bin:/bin", "NO_COLOR=1"};
        std::vector<std::string> args = {CORVANE_BIN,     "--data-dir",      data_.string(), "--gateway-port",
                                         "0",             "--bridge-port",   "0",            "--headless"};
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, (root_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, (root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    std::string stderr_text() {
        std::ifstream in(root_ / "stderr.txt");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The exit status, or -1 while it still runs.
    int exited() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    fs::path root_, data_;
    pid_t pid_ = -1;
};

}  // namespace

TEST_F(RecordsStep, AStartedCorvaneCreatesHistoryDbAtTheNewestVersion) {
    spawn();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::int64_t version = -1;
    std::string mode;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(exited(), -1) << stderr_text();
        if (fs::exists(data_ / "history.db")) {
            auto db = records::open_read_only(data_ / "history.db");
            if (db) {
                version = db->user_version().value_or(-1);
                mode = db->query_text("PRAGMA journal_mode").value_or(std::nullopt).value_or("");
                if (version == records::latest_schema_version()) break;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(version, records::latest_schema_version());
    EXPECT_EQ(mode, "wal");
    EXPECT_FALSE(fs::exists(data_ / "backups"));
}

TEST_F(RecordsStep, ARecordsDatabaseThatCannotOpenEndsTheStartUpWithItsSentence) {
    fs::create_directories(data_ / "history.db");  // a folder where the file must be
    spawn();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int code = -1;
    while ((code = exited()) == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_NE(code, 0);
    EXPECT_NE(stderr_text().find("could not open the history database " + (data_ / "history.db").string() + ": "),
              std::string::npos)
        << stderr_text();
}
