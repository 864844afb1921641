// The upgrade steps that convert rows: the account re-key of step 44 with its check, the copies
// of steps 45-47, and the steps whose work in code this build does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/upgrade_checks.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

std::string read_seed(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/agents/records_db/testdata/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class UpgradeStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("records_steps_{}", ::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        auto db = open_history_connection(dir_ / "history.db");
        ASSERT_TRUE(db.has_value());
        db_ = std::move(*db);
    }
    void TearDown() override {
        db_.close();
        fs::remove_all(dir_);
    }
    void build_to(int n, const std::string& seed_file = "") {
        ASSERT_TRUE(migrate_history_db(db_, 0, default_upgrade_hooks(), n).has_value());
        if (!seed_file.empty()) {
            ASSERT_TRUE(db_.exec(read_seed(seed_file)).has_value());
        }
    }
    std::string text(const std::string& sql) { return db_.query_text(sql)->value_or("<null>"); }
    std::int64_t num(const std::string& sql) { return db_.query_int(sql)->value_or(-999); }

    fs::path dir_;
    sql::Db db_;
};

}  // namespace

TEST_F(UpgradeStepsTest, Step44MovesEveryTradeToAccountOneUnderItsOldTicket) {
    build_to(43, "seed_v43.sql");
    auto before = account_rekey_counts(db_, false);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->orphans[0], (std::pair<std::string, std::int64_t>{"journal_entries", 1}));
    EXPECT_EQ(before->net_cents, -4330);

    ASSERT_TRUE(db_.exec("PRAGMA foreign_keys = OFF").has_value());
    auto r = migrate_history_db(db_, 43, default_upgrade_hooks(), 47);
    ASSERT_TRUE(r.has_value()) << r.error().message;

    EXPECT_EQ(num("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'closed_trades_v43'"), 0);
    EXPECT_EQ(text("SELECT group_concat(id || ':' || ext_id || ':' || account_id || ':' || ext_kind, ' ') "
                   "FROM (SELECT * FROM closed_trades ORDER BY id)"),
              "1001:1001:1:legacy 1002:1002:1:legacy 1003:1003:1:legacy");
    EXPECT_EQ(text("SELECT name || '|' || origin FROM trading_accounts WHERE id = 1"),
              "Earlier history (no account)|legacy");
    EXPECT_EQ(text("SELECT group_concat(trade_id) FROM (SELECT trade_id FROM journal_entries ORDER BY trade_id)"),
              "999,1001");
    EXPECT_EQ(text("SELECT group_concat(IFNULL(account_id, 'null')) FROM (SELECT account_id FROM proposals ORDER BY id)"),
              "1,1,null");
    EXPECT_EQ(num("SELECT COUNT(*) FROM managed_trades WHERE account_id = 1"), 1);
    EXPECT_EQ(text("SELECT group_concat(id || ':' || account_id || ':' || legacy_login, ' ') FROM trading_days"),
              "1:1:5551 2:1:7772");
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_day_notes n JOIN trading_days d ON d.id = n.day_id"), 1);
    // The same day under two logins of the earlier history stays two days.
    EXPECT_FALSE(db_.exec("INSERT INTO trading_days (account_id, legacy_login, day, created_ms, updated_ms) "
                          "VALUES (1, '5551', '2026-01-05', 3, 3)")
                     .has_value());
    // Steps 45 and 46: the stored offset and the currency of the earlier history.
    EXPECT_EQ(num("SELECT offset_s FROM trading_accounts WHERE id = 1"), 7200);
    EXPECT_EQ(text("SELECT currency || '|' || currency_note FROM trading_accounts WHERE id = 1"),
              "USD|recorded by the app before it told accounts apart");
    auto after = account_rekey_counts(db_, true);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->fk_violations, 0);
}

TEST_F(UpgradeStepsTest, Step44CountsAreTheSameOnAnEmptyDatabase) {
    build_to(43);
    auto before = account_rekey_counts(db_, false);
    ASSERT_TRUE(migrate_history_db(db_, 43, default_upgrade_hooks(), 44).has_value());
    auto after = account_rekey_counts(db_, true);
    EXPECT_EQ(*before, *after);
    EXPECT_TRUE(debug_text(*after).starts_with("RekeyCounts { rows: [(\"closed_trades\", 0), (\"journal_entries\", 0)"))
        << debug_text(*after);
}

TEST_F(UpgradeStepsTest, TheAccountCheckNamesBothProblemsInOrder) {
    ASSERT_TRUE(db_.exec("CREATE TABLE closed_trades (id INTEGER PRIMARY KEY, ext_id INTEGER, account_id INTEGER, "
                         "close_ms INTEGER, symbol TEXT);"
                         "CREATE TABLE closed_trades_v43 (ticket INTEGER PRIMARY KEY, close_ms INTEGER, symbol TEXT);"
                         "INSERT INTO closed_trades VALUES (1, 1, 1, 10, 'A'), (2, 2, 3, 20, 'B'), (3, 3, 1, 30, 'X');"
                         "INSERT INTO closed_trades_v43 VALUES (1, 10, 'A'), (2, 20, 'B'), (3, 30, 'C');")
                    .has_value());
    RekeyCounts before{{{"closed_trades", 3}}, -452, {{"journal_entries", 0}}, 78, 0};
    RekeyCounts after = before;
    after.net_cents = -451;
    auto r = compare_rekey(db_, before, after);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "ABORT");
    EXPECT_EQ(r.error().message,
              "the account upgrade's check failed: counts or totals changed (RekeyCounts { rows: [(\"closed_trades\", "
              "3)], net_cents: -452, orphans: [(\"journal_entries\", 0)], day_ids: 78, fk_violations: 0 } → "
              "RekeyCounts { rows: [(\"closed_trades\", 3)], net_cents: -451, orphans: [(\"journal_entries\", 0)], "
              "day_ids: 78, fk_violations: 0 }); 2 trade(s) changed identity");
    EXPECT_EQ(compare_rekey(db_, before, before).error().message,
              "the account upgrade's check failed: 2 trade(s) changed identity");
}

TEST_F(UpgradeStepsTest, TheRadarCheckReportsChangedRowsAndOnlyNewBrokenReferences) {
    RadarCounts before{{{"radar_scans", 3, 6, 120}, {"radar_candidates", 0, 0, 0}}, 3};
    RadarCounts same = before;
    EXPECT_TRUE(compare_radar(before, same).has_value());
    RadarCounts fewer = before;
    fewer.fk_violations = 1;
    EXPECT_TRUE(compare_radar(before, fewer).has_value());
    RadarCounts worse = before;
    worse.fk_violations = 4;
    EXPECT_EQ(compare_radar(before, worse).error().message,
              "the Radar upgrade's check failed: 1 more broken reference(s)");
    worse.tables[0].rows = 2;
    EXPECT_EQ(compare_radar(before, worse).error().message,
              "the Radar upgrade's check failed: rows changed ([(\"radar_scans\", 3, 6, 120), (\"radar_candidates\", 0, "
              "0, 0)] → [(\"radar_scans\", 2, 6, 120), (\"radar_candidates\", 0, 0, 0)]); 1 more broken reference(s)");
}

TEST_F(UpgradeStepsTest, Step48WithoutItsBackfillRefusesRulesAndKeepsVersion47) {
    build_to(47);
    ASSERT_TRUE(db_.exec("INSERT INTO rules (created_at, name, config) VALUES (1, 'trend', '{}')").has_value());
    auto r = migrate_history_db(db_, 47, UpgradeHooks{});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("the rule-version backfill is not built"), std::string::npos);
    EXPECT_EQ(*db_.user_version(), 47);
    EXPECT_EQ(num("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'rule_versions'"), 0);

    // With the work in code present the step runs it inside its transaction.
    UpgradeHooks hooks;
    int calls = 0;
    hooks.backfill_rule_versions = [&](sql::Db&, std::int64_t) -> Status {
        ++calls;
        return {};
    };
    ASSERT_TRUE(migrate_history_db(db_, 47, hooks, 48).has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*db_.user_version(), 48);
}
