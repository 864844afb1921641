// The later upgrade steps: the radar re-key of step 61 with its counters and check, the steps that
// refuse rows their missing work in code would have to convert, and a few of the evidence triggers.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

class LaterStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fmt::format("records_later_{}", ::getpid());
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
    void build_to(int n) { ASSERT_TRUE(migrate_history_db(db_, 0, default_upgrade_hooks(), n).has_value()); }
    void run(const std::string& sql) { ASSERT_TRUE(db_.exec(sql).has_value()) << sql << ": " << db_.last_error(); }
    std::string refused(const std::string& sql) {
        auto r = db_.exec(sql);
        return r ? std::string("<accepted>") : r.error().message;
    }
    std::int64_t num(const std::string& sql) { return db_.query_int(sql)->value_or(-999); }

    fs::path dir_;
    sql::Db db_;
};

}  // namespace

TEST_F(LaterStepsTest, Step61KeepsEveryRadarRowAndNeverLowersTheCounters) {
    build_to(60);
    run("INSERT INTO radar_setups (id, created_ms, updated_ms) VALUES (1, 1, 1);"
        "INSERT INTO radar_revisions (id, setup_id, revision, created_ms, name, timeframe, conditions, scope, fingerprint)"
        "  VALUES (1, 1, 1, 1, 'r', 'H1', '[]', '{}', 'fp');"
        "INSERT INTO radar_scans (id, setup_id, revision_id, trigger, started_ms, finished_ms, account_id, status)"
        "  VALUES (30, 1, 1, 'manual', 100, 101, 7, 'ok'), (35, 1, 1, 'monitor', 200, 201, 7, 'ok');"
        "UPDATE sqlite_sequence SET seq = 40 WHERE name = 'radar_scans';"
        "INSERT INTO radar_candidates (id, event_key, setup_id, revision_id, fingerprint, scan_id, trigger, account_id,"
        "  symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, evidence, state_ms, review_rev)"
        "  VALUES (5, 'k5', 1, 1, 'fp', 35, 'monitor', 7, 'EURUSD', 'EURUSD', 'H1', 3600, 't', 201, '{}', 201, 2);");
    ASSERT_TRUE(db_.exec("PRAGMA foreign_keys = OFF").has_value());
    auto r = migrate_history_db(db_, 60, default_upgrade_hooks(), 61);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(num("SELECT COUNT(*) FROM radar_scans"), 2);
    EXPECT_EQ(num("SELECT review_rev FROM radar_candidates WHERE id = 5"), 2);
    run("INSERT INTO radar_scans (setup_id, revision_id, trigger, started_ms, finished_ms, account_id, status)"
        "  VALUES (1, 1, 'manual', 300, 301, 7, 'ok')");
    EXPECT_EQ(db_.last_insert_rowid(), 41);
    EXPECT_EQ(num("SELECT COUNT(*) FROM sqlite_temp_schema WHERE name = 'radar_v61_seq'"), 0);
    // The new rules of the rebuilt tables hold.
    EXPECT_EQ(refused("UPDATE radar_setups SET source = 'research' WHERE id = 1"),
              "a radar setup's source is fixed when it is created");
    EXPECT_EQ(refused("UPDATE radar_candidates SET evidence = 'null' WHERE id = 5"),
              "radar candidate evidence is immutable");
    run("UPDATE radar_candidates SET note = 'seen', review_rev = 3 WHERE id = 5");
    EXPECT_NE(refused("INSERT INTO radar_scans (setup_id, revision_id, trigger, started_ms, finished_ms, source, account_id, status)"
                      "  VALUES (1, 1, 'manual', 1, 1, 'research', 7, 'ok')"),
              "<accepted>");
}

TEST_F(LaterStepsTest, AResearchCandidatesEvidenceMayBePurgedOnce) {
    build_to(61);
    run("INSERT INTO radar_setups (id, created_ms, updated_ms, source) VALUES (1, 1, 1, 'research');"
        "INSERT INTO radar_revisions (id, setup_id, revision, created_ms, name, timeframe, conditions, scope, fingerprint)"
        "  VALUES (1, 1, 1, 1, 'r', 'D1', '[]', '{}', 'fp');"
        "INSERT INTO research_instruments (id, provider, provider_id, ticker, display_ticker, created_ms, updated_ms)"
        "  VALUES (9, 'p', 'x', 'ABC', 'ABC', 1, 1);"
        "INSERT INTO radar_candidates (id, event_key, setup_id, revision_id, fingerprint, trigger, source, instrument_id,"
        "  session_date, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, evidence, state_ms)"
        "  VALUES (1, 'k', 1, 1, 'fp', 'manual', 'research', 9, '2026-01-05', 'ABC', 'ABC', 'D1', 86400, 't', 1, '{\"a\":1}', 1);");
    EXPECT_EQ(refused("UPDATE radar_candidates SET evidence = 'null', symbol = 'X' WHERE id = 1"),
              "radar candidate evidence is immutable");
    run("UPDATE radar_candidates SET evidence = 'null', evidence_removed_ms = 5 WHERE id = 1");
    EXPECT_EQ(refused("UPDATE radar_candidates SET evidence = '{}' WHERE id = 1"), "radar candidate evidence is immutable");
    EXPECT_NE(refused("UPDATE radar_candidates SET state = 'planned' WHERE id = 1"), "<accepted>");
}

TEST_F(LaterStepsTest, StepsWhoseWorkInCodeIsMissingRefuseTheRowsItWouldConvert) {
    build_to(63);
    run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price,"
        "  profit, open_ms, close_ms, seen_ms, position_id, deal_id)"
        "  VALUES (1, 1, 'mt5_close', 500, 'EURUSD', 'BUY', 0.1, 1, 1.1, 5, 1, 2, 3, NULL, NULL),"
        "         (2, 1, 'mt5_close', 600, 'EURUSD', 'BUY', 0.1, 1, 1.1, 5, 1, 2, 3, 500, 600)");
    // Without the review in code the step refuses rows it would have to review.
    auto r = migrate_history_db(db_, 63, UpgradeHooks{});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("the identity review is not built"), std::string::npos) << r.error().message;
    EXPECT_EQ(*db_.user_version(), 63);

    run("DELETE FROM closed_trades");
    ASSERT_TRUE(migrate_history_db(db_, 63, UpgradeHooks{}, 65).has_value());
    EXPECT_EQ(num("SELECT COUNT(*) FROM closed_trades WHERE identity_src IS NOT NULL"), 0);
    run("INSERT INTO proposals (created_at, kind, symbol, side, ticket, confidence, rationale, expires_at, status)"
        "  VALUES (1, 'open', 'EURUSD', 'BUY', 77, 'high', 'r', 2, 'executed')");
    r = migrate_history_db(db_, 65, UpgradeHooks{});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("the strategy-entry backfill is not built"), std::string::npos);
    EXPECT_EQ(*db_.user_version(), 65);
}

TEST_F(LaterStepsTest, EvidenceTriggersKeepWhatWasRecorded) {
    build_to(latest_schema_version());
    run("INSERT INTO proposals (id, created_at, kind, symbol, side, confidence, rationale, expires_at, status)"
        "  VALUES (1, 1, 'open', 'EURUSD', 'BUY', 'high', 'r', 2, 'pending')");
    run("UPDATE proposals SET strat_ref_id = 4 WHERE id = 1");
    run("UPDATE proposals SET strat_ref_id = 4 WHERE id = 1");
    EXPECT_EQ(refused("UPDATE proposals SET strat_ref_id = NULL WHERE id = 1"),
              "a proposal's strategy reference is set once");

    run("INSERT INTO strat_intents (id, created_ms, channel, symbol, side, state, state_ms)"
        "  VALUES ('123456789012345678901234567890123456', 1, 'manual', 'EURUSD', 'BUY', 'prepared', 1)");
    run("UPDATE strat_intents SET state = 'unknown' WHERE state = 'prepared'");
    run("UPDATE strat_intents SET state = 'filled'");
    EXPECT_EQ(refused("UPDATE strat_intents SET state = 'unknown'"), "an entry intent moves forward only");
    run("UPDATE strat_intents SET state = 'filled'");

    run("INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state, created_ms)"
        "  VALUES (1, 1, 'mt5_position', 9, 1, 'external', 'not_recorded', 1)");
    run("UPDATE strat_entries SET channel = 'ai', captured_state = 'recovered', evidence = '{}' WHERE id = 1");
    EXPECT_EQ(refused("UPDATE strat_entries SET channel = 'rule' WHERE id = 1"), "what was captured at entry never changes");
    run("UPDATE strat_entries SET mgmt_snapshot = '{}' WHERE id = 1");
    EXPECT_EQ(refused("UPDATE strat_entries SET mgmt_snapshot = '[]' WHERE id = 1"),
              "what was captured at entry never changes");

    run("INSERT INTO shadow_runs (id, kind, name, config, config_hash, symbols, tf, start_time, created_ms, sim_version)"
        "  VALUES (1, 'portfolio', 'p', '{}', 'h', '[]', 'H1', 1, 1, 1);"
        "INSERT INTO shadow_points (run_id, time, equity, recorded_ms) VALUES (1, 1, 100, 1);");
    run("UPDATE shadow_runs SET stopped_ms = 5 WHERE id = 1");
    EXPECT_EQ(refused("UPDATE shadow_runs SET market_costs = '{}' WHERE id = 1"),
              "a shadow run keeps what it was started with");
    run("DELETE FROM shadow_runs WHERE id = 1");
    EXPECT_EQ(num("SELECT COUNT(*) FROM shadow_points"), 0);

    run("INSERT INTO earn_events (id, issuer_key, source, source_event_key, event_type, first_observed_ms)"
        "  VALUES (1, 'cik:1', 'finnhub', 'finnhub:1', 'earnings_release', 1)");
    EXPECT_EQ(refused("INSERT INTO earn_event_revisions (event_id, rev, observed_ms, scheduled_date, time_precision,"
                      "  certainty, status, author) VALUES (1, 2, 1, '2026-01-05', 'date_only', 'estimated', 'scheduled', 'provider')"),
              "earnings revisions are numbered one after another per event");
    EXPECT_EQ(refused("INSERT INTO earn_event_revisions (event_id, rev, observed_ms, scheduled_date, time_precision,"
                      "  certainty, status, author) VALUES (1, 1, 1, '2026-01-05', 'date_only', 'estimated', 'scheduled', 'user')"),
              "an earnings revision's author must match its event's source");

    run("INSERT INTO prac_datasets (id, fingerprint, symbol, tf, digits, source, provenance_note, first_t, last_t,"
        "  bar_count, candles, created_ms) VALUES (1, 'f', 'EURUSD', 'H1', 5, 's', 'n', 1, 2, 10, '[]', 1);"
        "INSERT INTO prac_specs (id, created_ms, focus_kind, focus_label, objectives, scoring_version, sim, symbol, tf,"
        "  dataset_id, dataset_fingerprint, start_i, exercise_bars, warmup_bars, first_t, start_t, end_t, selection,"
        "  time_target_min, compat_key) VALUES (1, 1, 'objective', 'o', '[]', 1, '{}', 'EURUSD', 'H1', 1, 'f', 5, 10, 5,"
        "  1, 1, 2, 'chosen', 30, 'k');"
        "INSERT INTO prac_attempts (id, spec_id, attempt_no, status, cursor_i, highest_i, created_ms)"
        "  VALUES (1, 1, 1, 'running', 5, 5, 1);"
        "INSERT INTO prac_events (attempt_id, seq, op_id, kind, cursor_i, as_of_t, bar_t, revealed_fp, capture_ms)"
        "  VALUES (1, 1, 'a', 'start', 5, 1, 1, 'r', 1);");
    EXPECT_EQ(refused("INSERT INTO prac_events (attempt_id, seq, op_id, kind, cursor_i, as_of_t, bar_t, revealed_fp,"
                      "  capture_ms) VALUES (1, 3, 'b', 'advance', 6, 1, 1, 'r', 1)"),
              "practice events are numbered one after another per attempt");
    EXPECT_EQ(refused("UPDATE prac_attempts SET cursor_i = 4 WHERE id = 1"), "a practice attempt only moves forward");
    EXPECT_EQ(refused("DELETE FROM prac_events"), "practice events are deleted only with their attempt");
    EXPECT_EQ(refused("DELETE FROM prac_datasets"),
              "a saved practice price copy is deleted only when no practice session uses it");
    run("UPDATE prac_specs SET dataset_id = NULL WHERE id = 1");
    run("DELETE FROM prac_specs WHERE id = 1");
    EXPECT_EQ(num("SELECT COUNT(*) FROM prac_events") + num("SELECT COUNT(*) FROM prac_attempts"), 0);
}
