// The records-database step of a started corvane: a new history.db at the newest version, and a
// records database that cannot be opened ending the start-up with its sentence.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "agents/records_db/copies.hpp"
#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"
#include "app/test_support/process.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::test_support;

class RecordsStep : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_process_root("corvane-records");
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void TearDown() override {
        kill_and_reap(pid_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void spawn() {
        pid_ = spawn_process(corvane_args(data_), process_env(root_), {root_ / "stdout.txt", true},
                             {root_ / "stderr.txt", true});
        ASSERT_GT(pid_, 0);
    }
    std::string stderr_text() { return read_file(root_ / "stderr.txt"); }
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

TEST_F(RecordsStep, AnOlderDatabaseHoldingRulesUpgradesWithTheirVersionsStamped) {
    {
        auto db = records::open_history_connection(data_ / "history.db");
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(records::migrate_history_db(*db, 0, records::UpgradeHooks{}, 47).has_value());
        ASSERT_TRUE(db->exec("INSERT INTO rules (created_at, name, config, symbols) VALUES "
                             "(1, 'a', '{\"signals\":[{\"id\":\"rsi\"}]}', '[\"eurusd\"]'), (2, 'b', 'not json', 'x')")
                        .has_value());
    }
    spawn();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::int64_t version = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(exited(), -1) << stderr_text();
        if (auto db = records::open_read_only(data_ / "history.db")) {
            version = db->user_version().value_or(-1);
            if (version == records::latest_schema_version()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(version, records::latest_schema_version()) << stderr_text();
    auto db = records::open_read_only(data_ / "history.db");
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM rule_versions WHERE origin = 'upgrade' AND app_version = '0.5.76'")
                  .value_or(std::nullopt),
              2);
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM rule_deployments WHERE reason = 'upgrade' AND to_ms IS NULL")
                  .value_or(std::nullopt),
              2);
}
