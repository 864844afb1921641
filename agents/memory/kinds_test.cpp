#include "agents/memory/kinds.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::memory {
namespace {

TEST(MemoryKinds, Labels) {
    EXPECT_EQ(memory_kind_label("brief"), "morning brief");
    EXPECT_EQ(memory_kind_label("strategy_draft"), "strategy described in words");
    for (const char* same : {"news", "backtest", "shadow", "Brief", ""}) EXPECT_EQ(memory_kind_label(same), same);
}

TEST(MemoryKinds, PreviousWeekWindow) {
    const auto saved = local_zone_name();
    set_local_zone("UTC");
    // Monday 2027-01-04 00:30: the week before is 2026-W53 (2026 has 53 ISO weeks).
    const std::int64_t monday = days_from_civil(2027, 1, 4) * 86'400'000;
    auto w = previous_week_window(monday + 30 * 60'000);
    EXPECT_EQ(w.week_label, "week:2026-W53");
    EXPECT_EQ(w.week_end_ms, monday);
    EXPECT_EQ(w.week_start_ms, monday - 7 * 86'400'000);
    // Sunday belongs to the week that began six days before.
    w = previous_week_window(monday - 1);
    EXPECT_EQ(w.week_end_ms, monday - 7 * 86'400'000);
    EXPECT_EQ(previous_week_window(days_from_civil(2026, 1, 14) * 86'400'000).week_label, "week:2026-W02");
    EXPECT_EQ(local_day(days_from_civil(2026, 3, 5) * 86'400'000 + 5), "2026-03-05");
    set_local_zone(saved);
}

class PendingQueries : public records::testing::HistoryDbTest {};

TEST_F(PendingQueries, EveryQueryRunsOnTheSchema) {
    const std::int64_t now = 1'710'936'000'000;
    const std::string queries[] = {
        pending_strategy_sql(),      pending_strategy_draft_sql(), pending_lifecycle_sql(),  pending_shadow_sql(now),
        pending_walk_forward_sql(),  pending_holdout_sql(),        pending_portfolio_sql(),  pending_radar_sql(now),
        pending_practice_sql(),      pending_earnings_sql(now),    pending_thesis_sql(),     pending_research_sql(),
        pending_health_alert_sql(),  pending_playbook_sql(),       pending_day_review_sql(),
    };
    auto g = shared().lock();
    for (const auto& q : queries) {
        auto n = g.db().query_int(fmt::format("SELECT COUNT(*) FROM ({})", q));
        ASSERT_TRUE(n) << q << "\n" << n.error().message;
        EXPECT_EQ(n->value_or(-1), 0) << q;
        auto limited = g.db().prepare(q + " LIMIT 5");
        EXPECT_TRUE(limited) << q;
    }
}

TEST_F(PendingQueries, SavedStrategyWaitsAgainWhenArchivedOrItsNoteChangesLength) {
    run("PRAGMA foreign_keys = OFF");
    auto waiting = [&] {
        auto g = shared().lock();
        return g.db().query_int(fmt::format("SELECT COUNT(*) FROM ({})", pending_strategy_sql()))->value_or(-1);
    };
    auto chunk = [&] {
        auto g = shared().lock();
        auto st = g.db().prepare(pending_strategy_sql());
        EXPECT_TRUE(st->step().value_or(false));
        return st->text(1);
    };
    run("INSERT INTO strat_saved (id, ref_id, label, note, source, saved_ms) VALUES (1, 1, 'L', 'abc', 'rule', 0)");
    EXPECT_EQ(chunk(), "k3");
    run("INSERT INTO memory (kind, ref_id, chunk, day, created_at, text, model, embedding) VALUES ('strategy', 1, "
        "'k3', 'd', 0, 't', 'm', x'00')");
    EXPECT_EQ(waiting(), 0);
    run("UPDATE strat_saved SET note = 'xyz'");
    EXPECT_EQ(waiting(), 0);
    run("UPDATE strat_saved SET note = 'abcd'");
    EXPECT_EQ(waiting(), 1);
    run("UPDATE strat_saved SET note = 'abc', archived_ms = 5");
    EXPECT_EQ(chunk(), "a3");
}

}  // namespace
}  // namespace corvane::memory
