#include "agents/records_db/open.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "agents/records_db/copies.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;

class OpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("records_open_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "history.db";
        opts_.now_ms = [] { return kNow; };
        opts_.log_info = [this](const std::string& s) { info_.push_back(s); };
        opts_.log_warn = [this](const std::string& s) { warn_.push_back(s); };
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A database at version n, built by the real runner, with SQL run on it afterwards.
    void make_version(int n, const std::string& seed = "") {
        auto db = open_history_connection(path_);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(migrate_history_db(*db, 0, default_upgrade_hooks(), n).has_value());
        if (!seed.empty()) {
            ASSERT_TRUE(db->exec(seed).has_value());
        }
    }
    std::int64_t version() {
        auto db = open_history_connection(path_);
        return *db->user_version();
    }
    std::string copy_name(int v) const { return fmt::format("history-v{}-{}.db", v, local_stamp(kNow)); }

    fs::path dir_, path_;
    OpenOptions opts_;
    std::vector<std::string> info_, warn_;
};

std::int64_t pragma(sql::Db& db, const char* sql) { return db.query_int(sql)->value_or(-1); }

}  // namespace

TEST_F(OpenTest, AMissingFileIsCreatedAtTheNewestVersionWithoutACopy) {
    auto db = open_history_db(path_, opts_);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(*db->user_version(), latest_schema_version());
    EXPECT_EQ(*db->query_text("PRAGMA journal_mode"), std::optional<std::string>("wal"));
    EXPECT_EQ(pragma(*db, "PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
    EXPECT_TRUE(info_.empty());
    // The tables other modules use early are there.
    for (const char* t : {"app_log", "app_kv", "challenges"})
        EXPECT_EQ(pragma(*db, fmt::format("SELECT COUNT(*) FROM sqlite_schema WHERE name = '{}'", t).c_str()), 1) << t;
}

TEST_F(OpenTest, CurrentAndNewerFilesOpenUnchanged) {
    make_version(latest_schema_version());
    auto db = open_history_db(path_, opts_);
    ASSERT_TRUE(db.has_value());
    EXPECT_TRUE(info_.empty());
    EXPECT_TRUE(warn_.empty());
    EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);
    db->close();

    { auto raw = open_history_connection(path_); ASSERT_TRUE(raw->exec("PRAGMA user_version = 90").has_value()); }
    auto newer = open_history_db(path_, opts_);
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(*newer->user_version(), 90);
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
    EXPECT_EQ(warn_.size(), 1u);
}

TEST_F(OpenTest, AnOlderFileIsCopiedCheckedAndUpgraded) {
    make_version(30, "INSERT INTO app_kv (k, v) VALUES ('broker_offset_s', '7200');");
    auto db = open_history_db(path_, opts_);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(*db->user_version(), latest_schema_version());
    EXPECT_EQ(*db->query_text("SELECT v FROM app_kv WHERE k = 'broker_offset_s'"), std::optional<std::string>("7200"));
    EXPECT_EQ(pragma(*db, "PRAGMA foreign_keys"), 1);

    const fs::path copy = dir_ / "backups" / copy_name(30);
    ASSERT_TRUE(fs::exists(copy));
    struct stat st{};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "backups").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto ro = open_read_only(copy);
    EXPECT_EQ(*ro->user_version(), 30);
    EXPECT_EQ(info_, std::vector<std::string>{fmt::format("history database v30 copied to {} before the upgrade",
                                                          copy.string())});
}

TEST_F(OpenTest, AFailedStepIsRolledBackAndNamedWithTheCopy) {
    // Step 37 creates trade_review_progress; a table of that name in the way makes it fail.
    make_version(30, "CREATE TABLE trade_review_progress (x);");
    auto first = open_history_db(path_, opts_);
    ASSERT_FALSE(first.has_value());
    const fs::path copy = dir_ / "backups" / copy_name(30);
    EXPECT_EQ(first.error().message,
              fmt::format("The history database could not be upgraded past v36 (table trade_review_progress already "
                          "exists). The step that failed was rolled back, so your trades and journal are safe at v36; "
                          "a copy made before the upgrade began is at {}. Please send the app's log to support from "
                          "the website before trying again.",
                          copy.string()));
    EXPECT_EQ(version(), 36);
    {
        auto db = open_history_connection(path_);
        EXPECT_EQ(pragma(*db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'companion_actions'"), 0);
    }

    // The same second again: the new copy takes the next free name.
    auto second = open_history_db(path_, opts_);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(fs::exists(dir_ / "backups" / fmt::format("history-v36-{}.db", local_stamp(kNow))));
}

TEST_F(OpenTest, AFailedStepOfANewFileNamesTheVersionReached) {
    { auto db = open_history_connection(path_); ASSERT_TRUE(db->exec("CREATE TABLE reviews (x)").has_value()); }
    auto r = open_history_db(path_, opts_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "The history database could not be upgraded past v2: table reviews already exists. The step that "
              "failed was rolled back, so your data is safe at v2.");
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
}

TEST_F(OpenTest, NoUpgradeWithoutACopy) {
    make_version(20);
    std::ofstream(dir_ / "backups") << "a file where the folder must be";
    auto r = open_history_db(path_, opts_);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(fmt::format(
        "The history database was not upgraded, because a copy could not be made first: could not create {}: ",
        (dir_ / "backups").string())))
        << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with(". Nothing was changed."));
    EXPECT_EQ(version(), 20);
}

TEST_F(OpenTest, OlderAutomaticCopiesArePrunedKeepingTheNewestFiveAndTheLastGood) {
    fs::create_directories(dir_ / "backups");
    // Six older copies; the newest copy made now passes its check and is the last good one.
    for (int i = 1; i <= 6; ++i)
        std::ofstream(dir_ / "backups" / fmt::format("history-v10-2020010{}-000000.db", i)) << "old";
    make_version(30);
    ASSERT_TRUE(open_history_db(path_, opts_).has_value());
    auto left = list_backups(dir_);
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0].file, copy_name(30));
    EXPECT_EQ(left[4].file, "history-v10-20200103-000000.db");
    ASSERT_EQ(info_.size(), 3u);
    EXPECT_EQ(info_[0],
              "old automatic copy history-v10-20200102-000000.db removed (the newest 5 and the last good one are kept)");
    EXPECT_EQ(info_[1],
              "old automatic copy history-v10-20200101-000000.db removed (the newest 5 and the last good one are kept)");
}
