#include "agents/activation/usage.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::activation {
namespace {

using records::testing::HistoryDbTest;

constexpr std::int64_t kAt = 1'760'000'000'000;

EventContext ctx(std::int64_t at_ms, std::string day = "2025-10-09") { return EventContext{std::move(day), "1.2.3", at_ms}; }

class UsageStoreTest : public HistoryDbTest {
protected:
    void turn_on(ActivationConfig c = {}) {
        c.enabled = true;
        auto g = shared().lock();
        ASSERT_TRUE(save_activation_config(g.db(), c).has_value());
    }
    Result<bool> record(const UsageEvent& e, const EventContext& c = ctx(kAt)) { return record_usage_event(shared(), e, c); }
    std::int64_t rows() { return num("SELECT COUNT(*) FROM usage_events"); }
};

TEST(ActivationConfigText, ReadsDefaultsForAnythingUnusable) {
    const ActivationConfig defaults;
    for (const char* text : {"", "{}", "not json", "[]", R"({"enabled":1})", R"({"enabled":true,"enabled":false})",
                             R"({"attempt":4294967296})", R"({"attempt":-1})", R"({"periods":[{"end_ms":5}]})"}) {
        EXPECT_EQ(parse_activation_config(text), defaults) << text;
    }
    // A key the form does not name is skipped; the named ones keep their values.
    const auto c = parse_activation_config(
        R"({"enabled":true,"extra":[1],"install_id":"ab-cd","attempt":3,"periods":[{"start_ms":5,"end_ms":null}]})");
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.install_id, "ab-cd");
    EXPECT_EQ(c.attempt, 3u);
    ASSERT_EQ(c.periods.size(), 1u);
    EXPECT_FALSE(c.periods[0].end_ms);
}

TEST(ActivationConfigText, WritesEveryKeyInOrderAndReadsBack) {
    ActivationConfig c;
    EXPECT_EQ(activation_config_json(c),
              R"({"enabled":false,"test":false,"install_id":null,"attempt":0,"demo":false,"periods":[]})");
    c.enabled = true;
    c.install_id = "0f0e";
    c.attempt = 4294967295u;
    c.periods = {{1, 2}, {3, std::nullopt}};
    const auto text = activation_config_json(c);
    EXPECT_EQ(text, R"({"enabled":true,"test":false,"install_id":"0f0e","attempt":4294967295,"demo":false,)"
                    R"("periods":[{"start_ms":1,"end_ms":2},{"start_ms":3,"end_ms":null}]})");
    EXPECT_EQ(parse_activation_config(text), c);
}

TEST(UsageCatalogue, CheckSentencesInOrder) {
    struct Case {
        std::string name;
        std::string props;
        std::string want;  // "" = passes
    };
    // 161 bytes of compact text; one letter less is within the limit.
    const std::string long_props = R"({"code":")" + std::string(150, 'x') + R"("})";
    const std::vector<Case> cases = {
        {"app_opened", "{}", ""},
        {"step_failed", R"({"code":"import_too_big","step":"b1_trades"})", ""},
        {"radar_candidate_reviewed", "{}", ""},  // optional source
        {"nope", "{}", R"(unknown event "nope")"},
        {"an_event_name_longer_than_24", "{}", R"(unknown event "an_event_name_longer_tha…")"},
        {"App_opened", "{}", R"(unknown event "App_opened")"},
        {"app_opened", "[]", "app_opened: properties must be an object"},
        {"step_failed", long_props, "step_failed: properties too long"},
        {"step_failed", R"({"code":")" + std::string(149, 'x') + R"("})", R"(step_failed: missing property "step")"},
        {"app_opened", R"({"x":1})", R"(app_opened: unknown property "x")"},
        {"step_failed", R"({"zzz":1,"aaa":2})", R"(step_failed: unknown property "aaa")"},
        {"step_failed", R"({"code":"import_too_big"})", R"(step_failed: missing property "step")"},
        {"step_failed", R"({"code":"Import_too_big","step":"b1_trades"})",
         R"(step_failed: "code" isn't one of its allowed values)"},
        {"measurement_started", R"({"returning":"true"})", R"(measurement_started: "returning" isn't one of its allowed values)"},
        {"measurement_started", R"({"returning":false})", ""},
    };
    for (const auto& c : cases) {
        auto props = parse_json(c.props);
        ASSERT_TRUE(props.has_value()) << c.props;
        auto r = check_event_props(c.name, *props);
        if (c.want.empty()) {
            EXPECT_TRUE(r.has_value()) << c.name << " " << c.props << ": " << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value()) << c.name << " " << c.props;
            EXPECT_EQ(r.error().message, c.want);
        }
    }
    EXPECT_EQ(event_catalogue_entry("practice_session_repeated"), 41u);
    EXPECT_EQ(usage_name_text(UsageName::ImportCommitted), "import_committed");
}

TEST(UsageCatalogue, BuiltEventsPassTheCheckWithTheirKeys) {
    struct Case {
        UsageEvent event;
        const char* props;
        const char* key;
    };
    UsageEvent started = usage_event(UsageName::MeasurementStarted);
    started.returning = true;
    const std::vector<Case> cases = {
        {started, R"({"returning":true})", "measurement_started:99"},
        {usage_event(UsageName::AppOpened), "{}", "app_opened:2025-10-09"},
        {step_failed_event("b1_trades", "import_unsupported"), R"({"code":"import_unsupported","step":"b1_trades"})",
         "step_failed:b1_trades:import_unsupported:7"},
        {import_committed_event("mt5_html", 12), R"({"format":"mt5_html"})", "import_committed:12"},
        {trade_review_saved_event("journal", 40), R"({"kind":"journal"})", "trade_review_saved:journal:40"},
        {workflow_used_event("B"), R"({"path":"B"})", "workflow_used:B:2025-10-09"},
        {usage_event(UsageName::ResearchItemSaved, {"thesis"}, 5), R"({"kind":"thesis"})",
         "research_item_saved:thesis:5:2025-10-09"},
        {usage_event(UsageName::ResearchItemSaved, {"watchlist"}, 5), R"({"kind":"watchlist"})",
         "research_item_saved:watchlist:5"},
        {usage_event(UsageName::RadarCandidateReviewed), R"({"source":"desktop"})", "radar_candidate_reviewed"},
        {usage_event(UsageName::RadarCandidateReviewed, {"phone"}), R"({"source":"phone"})",
         "radar_candidate_reviewed:phone"},
        {usage_event(UsageName::RadarNotificationsPaused, {"chat"}, 3), R"({"channel":"chat"})",
         "radar_notifications_paused:chat:3:2025-10-09"},
        {usage_event(UsageName::FirstPlanSaved), "{}", "first_plan_saved"},
    };
    for (const auto& c : cases) {
        const auto built = build_usage_event(c.event, "2025-10-09", 7, 99);
        EXPECT_EQ(to_json(built.props), c.props);
        EXPECT_EQ(built.dedup_key, c.key);
        auto checked = check_event_props(usage_name_text(c.event.name), built.props);
        ASSERT_TRUE(checked.has_value()) << c.key;
        EXPECT_EQ(*checked, built.index);
    }
}

TEST_F(UsageStoreTest, OffRecordsAndChangesNothing) {
    auto r = record(usage_event(UsageName::OnboardingPathSelected, {"A"}));
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(text("SELECT COUNT(*) FROM app_kv WHERE k = 'activation.config'"), "0");
}

TEST_F(UsageStoreTest, StoresOncePerKeyNumbersAndMarksDemo) {
    turn_on();
    EXPECT_EQ(record(usage_event(UsageName::AppOpened)), true);
    EXPECT_EQ(record(usage_event(UsageName::AppOpened), ctx(kAt + 1000)), false);  // same day
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(text("SELECT name || '|' || props || '|' || seq || '|' || app_version || '|' || demo || '|' || dedup_key "
                   "FROM usage_events"),
              "app_opened|{}|1|1.2.3|0|app_opened:2025-10-09");

    // A verified demo account marks its own row and every later one until a live one is verified;
    // "unknown" leaves the mark alone.
    EXPECT_EQ(record(usage_event(UsageName::MtConnectionVerified, {"mt5", "demo"})), true);
    EXPECT_EQ(record(usage_event(UsageName::MtConnectionVerified, {"mt4", "unknown"})), true);
    EXPECT_EQ(record(import_committed_event("mt4_html", 1)), true);
    EXPECT_EQ(record(usage_event(UsageName::MtConnectionVerified, {"mt5", "live"})), true);
    EXPECT_EQ(record(import_committed_event("mt4_html", 2)), true);
    EXPECT_EQ(text("SELECT group_concat(seq || ':' || demo, ',') FROM (SELECT * FROM usage_events ORDER BY seq)"),
              "1:0,2:1,3:1,4:1,5:0,6:0");

    // After every row is gone numbering starts again.
    run("DELETE FROM usage_events");
    EXPECT_EQ(record(import_committed_event("mt4_html", 3)), true);
    EXPECT_EQ(num("SELECT seq FROM usage_events"), 1);
}

TEST_F(UsageStoreTest, AttemptCounterStopsAtItsMaximum) {
    ActivationConfig c;
    c.attempt = 4294967294u;
    turn_on(c);
    EXPECT_EQ(record(usage_event(UsageName::OnboardingPathSelected, {"A"})), true);
    EXPECT_EQ(record(usage_event(UsageName::OnboardingResumed, {"none"})), true);
    EXPECT_EQ(load_activation_config(shared()).attempt, 4294967295u);
    EXPECT_EQ(text("SELECT group_concat(dedup_key, ',') FROM (SELECT * FROM usage_events ORDER BY seq)"),
              "onboarding_path_selected:4294967295,onboarding_resumed:4294967295");
}

TEST_F(UsageStoreTest, RefusedEventStoresNothing) {
    turn_on();
    auto r = record(step_failed_event("b1_trades", "not_a_code"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, R"(step_failed: "code" isn't one of its allowed values)");
    EXPECT_EQ(rows(), 0);
}

TEST_F(UsageStoreTest, PrunesByAgeAndCountOnlyAfterAStore) {
    turn_on();
    const std::int64_t at = kAt;
    // Exactly 400 days old stays, one millisecond older goes.
    run("INSERT INTO usage_events (name, at_ms, seq, app_version, dedup_key) VALUES ('app_opened', " +
        std::to_string(at - kMaxAgeMs) + ", 1, 'x', 'k1'), ('app_opened', " + std::to_string(at - kMaxAgeMs - 1) +
        ", 2, 'x', 'k2')");
    EXPECT_EQ(record(usage_event(UsageName::AppOpened), ctx(at)), true);
    EXPECT_EQ(text("SELECT group_concat(dedup_key, ',') FROM (SELECT * FROM usage_events ORDER BY seq)"),
              "k1,app_opened:2025-10-09");

    // With rows 1..50,000 stored, a new one removes row 1.
    run("DELETE FROM usage_events");
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
        "INSERT INTO usage_events (name, at_ms, seq, app_version, dedup_key) SELECT 'app_opened', " +
        std::to_string(at) + ", i, 'x', 'k' || i FROM n");
    EXPECT_EQ(record(usage_event(UsageName::AppOpened), ctx(at)), true);
    EXPECT_EQ(rows(), 50000);
    EXPECT_EQ(num("SELECT MIN(seq) FROM usage_events"), 2);
    // A repeated key stores nothing and prunes nothing, even long after.
    EXPECT_EQ(record(usage_event(UsageName::AppOpened), ctx(at + kMaxAgeMs * 2)), false);
    EXPECT_EQ(rows(), 50000);
    EXPECT_EQ(record(usage_event(UsageName::AppOpened), ctx(at + kMaxAgeMs * 2, "2027-01-01")), true);
    EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace corvane::activation
