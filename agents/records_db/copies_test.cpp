#include "agents/records_db/copies.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <fmt/format.h>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {
class CopiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("records_copies_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "backups");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void touch(const fs::path& p, const std::string& body = "x") { std::ofstream(p) << body; }
    fs::path dir_;
};
const auto no_wait = [] {};
}  // namespace

TEST_F(CopiesTest, LocalStampIsTheLocalTimeInItsFixedForm) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(local_stamp(0), "19700101-000000");
    EXPECT_EQ(local_stamp(1'700'000'000'999), "20231114-221320");
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(CopiesTest, FreeCopyPathSkipsTakenAndPartialNames) {
    const fs::path b = dir_ / "backups";
    EXPECT_EQ(free_copy_path(b, "B", ".db"), b / "B.db");
    touch(b / "B.db.partial");
    EXPECT_EQ(free_copy_path(b, "B", ".db"), b / "B-2.db");
    touch(b / "B-2.db");
    EXPECT_EQ(free_copy_path(b, "B", ".db"), b / "B-3.db");
    EXPECT_EQ(free_copy_path(b, "F", ""), b / "F");
}

TEST_F(CopiesTest, ListBackupsKeepsOnlyAutomaticCopiesNewestFirst) {
    const fs::path b = dir_ / "backups";
    touch(b / "history-v30-20260101-101010.db", "12345");
    touch(b / "history-v30-20260101-101010-2.db");
    touch(b / "history-v29-20251231-090000.failed-check.db");
    touch(b / "history-v+7-20240101-000000-+3.db");
    // Not copies:
    for (const char* bad : {"history-vx-20260101-101010.db", "history-v30-2026010-101010.db",
                            "history-v30-20260101-101010-.db", "history-v30-20260101-101010.dbx", "other.db",
                            "history-v99999999999999999999-20260101-101010.db"})
        touch(b / bad);
    fs::create_directories(b / "history-v31-20270101-101010.db");

    auto list = list_backups(dir_);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].file, "history-v30-20260101-101010-2.db");
    EXPECT_EQ(list[1].file, "history-v30-20260101-101010.db");
    EXPECT_EQ(list[1].bytes, 5u);
    EXPECT_TRUE(list[1].checked);
    EXPECT_EQ(list[2].file, "history-v29-20251231-090000.failed-check.db");
    EXPECT_FALSE(list[2].checked);
    EXPECT_EQ(list[2].version, 29);
    EXPECT_EQ(list[2].stamp, "20251231-090000");
    EXPECT_EQ(list[3].version, 7);

    EXPECT_TRUE(list_backups(dir_ / "missing").empty());
}

TEST_F(CopiesTest, ACopyIsMadeAndPassesItsCheck) {
    auto db = sql::Db::open((dir_ / "src.db").string());
    ASSERT_TRUE(db->exec("CREATE TABLE t (x); INSERT INTO t VALUES (1);").has_value());
    const fs::path target = dir_ / "backups" / "copy.db";
    ASSERT_TRUE(vacuum_into(*db, target).has_value());
    EXPECT_FALSE(vacuum_into(*db, target).has_value());  // the target must not exist yet
    auto ro = open_read_only(target);
    ASSERT_TRUE(ro.has_value());
    EXPECT_TRUE(check_db_copy_integrity(*ro).has_value());
    EXPECT_FALSE(ro->exec("INSERT INTO t VALUES (2)").has_value());
    EXPECT_FALSE(open_read_only(dir_ / "nothing.db").has_value());
}

TEST_F(CopiesTest, RestoreFallbackPutsThePreviousFilesBack) {
    const fs::path pre = dir_ / "backups" / "pre-restore-1";
    fs::create_directories(pre);
    touch(dir_ / "history.db", "restored");
    touch(dir_ / "history.db-wal", "restored-wal");
    fs::create_directories(dir_ / "journal");
    touch(pre / "history.db", "previous");
    fs::create_directories(pre / "journal");

    AppliedRestore r{pre, true, {"history.db", "journal"}};
    ASSERT_TRUE(restore_fallback(r, dir_, no_wait).has_value());
    const fs::path aside = pre / "restored-not-opened";
    EXPECT_TRUE(fs::exists(aside / "history.db"));
    EXPECT_TRUE(fs::exists(aside / "history.db-wal"));
    EXPECT_FALSE(fs::exists(aside / "history.db-shm"));
    EXPECT_TRUE(fs::is_directory(aside / "journal"));
    std::ifstream in(dir_ / "history.db");
    std::string body;
    in >> body;
    EXPECT_EQ(body, "previous");
    EXPECT_TRUE(fs::is_directory(dir_ / "journal"));
}

TEST_F(CopiesTest, RestoreFallbackReportsWhatItCouldNotMoveBack) {
    const fs::path pre = dir_ / "backups" / "pre-restore-2";
    fs::create_directories(pre);
    AppliedRestore missing{pre, false, {"history.db"}};
    auto r = restore_fallback(missing, dir_, no_wait);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with(fmt::format("could not move history.db back from {}: ", pre.string())));

    // Only plain names recorded by the restore are moved.
    AppliedRestore escaping{pre, false, {"../../etc"}};
    EXPECT_FALSE(restore_fallback(escaping, dir_, no_wait).has_value());
}
