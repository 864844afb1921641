#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

class DevStatementImport : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("dev_statement_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto db = records::open_history_db(dir_ / "history.db");  // the folder as corvane leaves it
        ASSERT_TRUE(db.has_value()) << db.error().message;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    dev::Run statement(std::vector<std::string> args) {
        args.insert(args.begin(), {"statement", "--data-dir", dir_.string()});
        return run(std::move(args));
    }
    nlohmann::json plan(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"plan", file_};
        args.insert(args.end(), extra.begin(), extra.end());
        auto r = statement(args);
        EXPECT_EQ(r.status, kOk) << r.err;
        return r.status == kOk ? nlohmann::json::parse(r.out) : nlohmann::json{};
    }
    std::int64_t count(const std::string& sql) {
        auto db = records::open_history_connection(dir_ / "history.db");
        auto n = db->query_int(sql);
        return n && *n ? **n : -1;
    }
    std::filesystem::path dir_;
    const std::string file_ = std::string(CORVANE_TESTDATA_DIR) + "/agents/statement/testdata/golden/mt5_hedging_basic.html";
};

TEST_F(DevStatementImport, PlanApplyAndApplyAgain) {
    auto p = plan();
    EXPECT_EQ(p["proposal"]["status"], "new");
    EXPECT_TRUE(p["target"]["new"].get<bool>());
    EXPECT_EQ(p["counts"]["new"], 3);
    EXPECT_EQ(p["counts"]["cash_new"], 4);
    EXPECT_EQ(p["counts"]["skipped"], 1);
    EXPECT_EQ(p["rows_total"], 8);
    EXPECT_EQ(p["rows"].size(), 8u);
    EXPECT_EQ(p["reconciliation"]["status"], "no_account");
    EXPECT_TRUE(p["blockers"].empty());
    const std::string token = p["token"];
    // The same file read the same way gives the same token; other choices another one.
    EXPECT_EQ(plan()["token"], token);
    EXPECT_NE(plan({"--decimal", "point"})["token"], token);
    EXPECT_NE(plan({"--mapping", R"({"kind":"new","server":"","login":"","currency":"","name":"Mine"})"})["token"], token);

    auto applied = statement({"apply", file_, "--token", token});
    ASSERT_EQ(applied.status, kOk) << applied.err;
    auto r = nlohmann::json::parse(applied.out);
    EXPECT_TRUE(r["account_created"].get<bool>());
    EXPECT_EQ(r["added"], 3);
    EXPECT_EQ(r["cash_added"], 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches WHERE trades_added = 3 AND cash_added = 4 AND summary IS NOT "
                    "NULL"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM closed_trades WHERE source = 'import' AND sl = 0 AND tp = 0 AND id >= "
                    "4503599627370496"),
              3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_cash_seen"), 4);

    // The old token no longer matches: the batch moved the digest.
    auto stale = statement({"apply", file_, "--token", token});
    EXPECT_EQ(stale.status, kRefused);
    EXPECT_NE(stale.err.find("changed since this preview"), std::string::npos) << stale.err;

    auto again = plan();
    EXPECT_TRUE(again["nothing_new"].get<bool>());
    auto second = statement({"apply", file_, "--token", again["token"].get<std::string>()});
    ASSERT_EQ(second.status, kOk) << second.err;
    EXPECT_TRUE(nlohmann::json::parse(second.out)["summary"].get<std::string>().starts_with("Nothing new: all 3 trades "
                                                                                            "and 4 cash flows"));
    auto conflicts = statement({"conflicts", "--all"});
    ASSERT_EQ(conflicts.status, kOk) << conflicts.err;
    EXPECT_EQ(nlohmann::json::parse(conflicts.out).size(), 0u);
    EXPECT_EQ(statement({"decide", "99", "--keep"}).err, "no such conflict\n");
    EXPECT_EQ(statement({"decide", "99"}).status, kUsage);
    EXPECT_EQ(run({"statement", "plan", file_}).err, "name the data folder with --data-dir DIR\n");
}

}  // namespace
}  // namespace corvane::dev
