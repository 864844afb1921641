#include "agents/trading_day/plan_commit.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"
#include "agents/trading_day/plan_check.hpp"
#include "agents/trading_day/radar_candidate.hpp"

namespace corvane::trading_day {
namespace {

using records::testing::HistoryDbTest;

class PlanCommit : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES (5, 'MT5', 'S', '50', 'Five', 'bridge', 1);
INSERT INTO playbooks (id, archived, created_ms, updated_ms) VALUES (1, 0, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (10, 1, 1, 'Breakout', 1), (11, 1, 2, 'Breakout', 2);
INSERT INTO playbook_rules (id, version_id, grp, position, text, required) VALUES
  (101, 10, 'entry', 1, 'Wait for close', 1), (100, 10, 'risk', 0, 'Size 1%', 0);
INSERT INTO radar_setups (id, created_ms, updated_ms) VALUES (1, 1, 1);
INSERT INTO radar_revisions (id, setup_id, revision, created_ms, name, timeframe, conditions, scope, fingerprint)
  VALUES (3, 1, 2, 1, 'Pullback', 'H1', '[]', '{}', 'f');
)sql");
        candidate(21, "broker", "ev-21", "fp");
        candidate(22, "research", "ev-22", "fp");
    }
    void candidate(std::int64_t id, std::string_view source, std::string_view key, std::string_view fp,
                   std::string_view evidence = "{\"a\":1}", std::string_view playbook = "NULL") {
        // A research match names a research instrument; the test has none, so the check is off here.
        run(fmt::format(
            "PRAGMA foreign_keys = OFF; INSERT INTO radar_candidates (id, event_key, setup_id, revision_id, fingerprint, trigger, account_id, "
            "source, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, evidence, playbook, "
            "state_ms, instrument_id, session_date) VALUES ({}, '{}', 1, 3, '{}', 'manual', {}, '{}', 'EURUSD', "
            "'EURUSD', 'H1', 100, 't', 5, '{}', {}, 5, {}); PRAGMA foreign_keys = ON",
            id, key, fp, source == "research" ? "NULL" : "5", source, evidence, playbook,
            source == "research" ? "1, '2026-01-30'" : "NULL, NULL"));
    }
    DayContext ctx(std::string_view day = "2026-01-31") {
        return broker_clock_notes(*parse_day(day), 7200, *parse_day("2026-01-31") * kDayMs + 43'200'000);
    }
    PlanCommitOutcome commit(const PlanInput& in, PlanExpectation expect = PlanExpectation::any(),
                             std::int64_t now = 1000, DayContext c = {}) {
        if (c.day.empty()) c = ctx();
        auto g = shared().lock();
        auto r = commit_day_plan(g.db(), key_, c, in, "no", "no", expect, now);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(PlanRefused{"<error>"});
    }
    static std::string refused(const PlanCommitOutcome& o) {
        auto* r = std::get_if<PlanRefused>(&o);
        return r ? r->sentence : "<not refused>";
    }
    RadarPlanRef radar(std::int64_t id, std::optional<std::string> ref = std::nullopt) {
        return RadarPlanRef{id, "Pullback", 2, "EURUSD", "H1", "t", 5, 3, std::move(ref)};
    }
    AccountKey key_{"", 5};
};

TEST_F(PlanCommit, SamePlanTwiceStoresOneVersionAndRulesAreFrozen) {
    PlanInput in;
    in.symbols = {"eurusd"};
    in.playbook_version_ids = {10, 10};
    in.intentions = " calm ";
    in.max_loss = 50.004;
    auto first = commit(in);
    ASSERT_TRUE(std::holds_alternative<PlanCommitted>(first)) << refused(first);
    const auto day_id = std::get<PlanCommitted>(first).day_id;
    EXPECT_EQ(std::get<PlanCommitted>(first), (PlanCommitted{day_id, 1, true}));
    EXPECT_EQ(commit(in, PlanExpectation::any(), 2000), (PlanCommitOutcome{PlanCommitted{day_id, 1, false}}));
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_day_plans"), 1);
    EXPECT_EQ(num("SELECT updated_ms FROM trading_days"), 1000);
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_day_plan_playbooks WHERE version_id = 10"), 1);
    EXPECT_EQ(text("SELECT content FROM trading_day_plans"),
              R"({"symbols":["EURUSD"],"sessions":[],"playbooks":[{"version_id":10,"playbook_id":1,"name":"Breakout",)"
              R"("version":1,"rules":[{"group":"risk","text":"Size 1%","required":false},{"group":"entry",)"
              R"("text":"Wait for close","required":true}]}],"intentions":"calm","max_trades":null,"max_loss":50.0,)"
              R"("prompts":[],"radar":[]})");
    // The stored rules are the ones of the commit: a later edit does not reach them, so the same
    // input now differs from the latest version.
    run("UPDATE playbook_rules SET text = 'Wait for the close' WHERE id = 101");
    EXPECT_EQ(commit(in, PlanExpectation::any(), 3000), (PlanCommitOutcome{PlanCommitted{day_id, 2, true}}));
    EXPECT_EQ(num("SELECT updated_ms FROM trading_days"), 3000);
    {
        auto g = shared().lock();
        auto versions = load_plan_versions(g.db(), day_id);
        ASSERT_TRUE(versions.has_value());
        ASSERT_EQ(versions->size(), 2u);
        EXPECT_EQ(versions->at(0).content.playbooks.at(0).rules.at(1).text, "Wait for close");
        EXPECT_EQ(versions->at(1).content.playbooks.at(0).rules.at(1).text, "Wait for the close");
    }
}

TEST_F(PlanCommit, ExpectationsCapAndUnreadableLatest) {
    PlanInput in;
    in.symbols = {"EURUSD"};
    EXPECT_EQ(commit(in, PlanExpectation::at(1)), (PlanCommitOutcome{PlanConflict{false, 0}}));
    auto first = std::get<PlanCommitted>(commit(in, PlanExpectation::no_plan()));
    EXPECT_EQ(first.version, 1u);
    in.symbols = {"GBPUSD"};
    EXPECT_EQ(commit(in, PlanExpectation::no_plan()), (PlanCommitOutcome{PlanConflict{true, 1}}));
    EXPECT_EQ(commit(in, PlanExpectation::at(3)), (PlanCommitOutcome{PlanConflict{true, 1}}));
    EXPECT_EQ(commit(in, PlanExpectation::at(1)), (PlanCommitOutcome{PlanCommitted{first.day_id, 2, true}}));

    // Version 100: a changed plan is refused, the same one answers unchanged.
    run(fmt::format("UPDATE trading_day_plans SET version = 100 WHERE version = 2 AND day_id = {}", first.day_id));
    EXPECT_EQ(commit(in), (PlanCommitOutcome{PlanCommitted{first.day_id, 100, false}}));
    in.symbols = {"USDJPY"};
    EXPECT_EQ(refused(commit(in)), "a day keeps up to 100 plan versions");

    // An unreadable latest content compares as the empty plan.
    run("UPDATE trading_day_plans SET content = 'not json' WHERE version = 100");
    EXPECT_EQ(commit(PlanInput{}), (PlanCommitOutcome{PlanCommitted{first.day_id, 100, false}}));
    {
        auto g = shared().lock();
        auto versions = load_plan_versions(g.db(), first.day_id);
        ASSERT_TRUE(versions.has_value());
        EXPECT_EQ(versions->back().content, PlanContent{});
        EXPECT_STREQ(plan_kind(versions->front().version), "original");
        EXPECT_STREQ(plan_kind(versions->back().version), "revision");
    }
}

TEST_F(PlanCommit, RefusalsInOrderAndThePlainCommitLeavesNothing) {
    PlanInput in;
    EXPECT_EQ(refused(commit(in, PlanExpectation::any(), 1, ctx("2026-02-02"))), "you can plan up to tomorrow");

    // References before limits: candidate 0 is refused as missing, not as unreadable.
    in.radar = {radar(0)};
    in.symbols = {"EUR/USD"};
    EXPECT_EQ(refused(commit(in)), std::string("INVALID: ") + std::string(kRadarMissing));
    in.radar = {radar(21, candidate_ref("ev-21", "fp"))};
    EXPECT_EQ(refused(commit(in)), "\"EUR/USD\" doesn't look like a symbol");
    in.symbols.clear();
    auto upper = candidate_ref("ev-21", "fp");
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    in.radar = {radar(21, upper)};
    EXPECT_EQ(refused(commit(in)), std::string("INVALID: ") + std::string(kRadarMismatch));
    in.radar = {radar(22)};
    EXPECT_EQ(refused(commit(in)), std::string("INVALID: ") + std::string(kRadarResearch));
    in.radar.clear();
    in.playbook_version_ids = {99};
    EXPECT_EQ(refused(commit(in)), "playbook version 99 no longer exists");
    // The plain commit's refusals leave no day row; the expectation path above left one.
    run("DELETE FROM trading_days");
    {
        auto g = shared().lock();
        auto r = commit_day_plan_plain(g.db(), key_, ctx(), in, "no", "no", 5);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(refused(*r), "playbook version 99 no longer exists");
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_days"), 0);

    // A repeated candidate is looked up twice and kept once.
    in.playbook_version_ids.clear();
    in.radar = {radar(21, candidate_ref("ev-21", "fp")), radar(21)};
    {
        auto g = shared().lock();
        auto r = commit_day_plan_plain(g.db(), key_, ctx(), in, "yes", "unknown", 5);
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(std::holds_alternative<PlanCommitted>(*r)) << refused(*r);
        EXPECT_EQ(plan_commit_outcome_json(*r),
                  fmt::format(R"({{"outcome":"Committed","day_id":{},"version":1,"created":true}})",
                              std::get<PlanCommitted>(*r).day_id));
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_days"), 1);
    EXPECT_EQ(text("SELECT after_trading || '/' || after_day_end FROM trading_day_plans"), "yes/unknown");
    EXPECT_NE(text("SELECT content FROM trading_day_plans").find(R"("radar":[{"candidate_id":21,)"), std::string::npos);
    EXPECT_EQ(plan_commit_outcome_json(PlanConflict{true, 3}),
              R"({"outcome":"Conflict","plan_exists":true,"current_version":3})");
}

TEST_F(PlanCommit, FailedLinkUndoesTheVersion) {
    PlanInput in;
    in.playbook_version_ids = {10};
    run("CREATE TRIGGER no_links BEFORE INSERT ON trading_day_plan_playbooks BEGIN SELECT RAISE(ABORT, 'boom'); END");
    {
        auto g = shared().lock();
        auto r = commit_day_plan(g.db(), key_, ctx(), in, "no", "no", PlanExpectation::any(), 5);
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().message.find("boom"), std::string::npos);
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM trading_day_plans"), 0);
}

TEST_F(PlanCommit, CandidateRows) {
    candidate(23, "research", "ev-23", "g", "null", "'not a snapshot'");
    run("UPDATE radar_candidates SET still_matching = 0 WHERE id = 21");
    auto read = [&](std::int64_t id) {
        auto g = shared().lock();
        auto r = get_radar_candidate(g.db(), id);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
        return r.value_or(std::nullopt);
    };
    auto b = read(21);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->revision, 2);
    EXPECT_EQ(b->setup_name, "Pullback");
    EXPECT_EQ(b->ref, candidate_ref("ev-21", "fp"));
    EXPECT_EQ(b->still_matching, "no");
    EXPECT_EQ(b->capabilities, (std::vector<std::string>{"plan_add", "trade_link"}));
    ASSERT_TRUE(b->evidence.has_value());
    EXPECT_FALSE(b->playbook.has_value());

    auto r = read(23);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->evidence.has_value());  // purged research evidence
    EXPECT_FALSE(r->playbook.has_value());
    EXPECT_EQ(r->still_matching, "unknown");
    EXPECT_EQ(r->capabilities, (std::vector<std::string>{"thesis_link"}));
    EXPECT_FALSE(read(99).has_value());

    // A candidate whose revision row is gone (stored rows are guarded; the guards are lifted here).
    run("DROP TRIGGER IF EXISTS radar_candidates_evidence_immutable; PRAGMA foreign_keys = OFF; "
        "UPDATE radar_candidates SET revision_id = 999, still_matching = 1 WHERE id = 22");
    auto gone = read(22);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->revision, 0);
    EXPECT_EQ(gone->setup_name, "");
    EXPECT_EQ(gone->still_matching, "yes");

    // A stored column of the wrong class fails the row.
    run("UPDATE radar_candidates SET bar_secs = 'x' WHERE id = 21");
    auto g = shared().lock();
    EXPECT_FALSE(get_radar_candidate(g.db(), 21).has_value());
}

}  // namespace
}  // namespace corvane::trading_day
