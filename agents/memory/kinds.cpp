#include "agents/memory/kinds.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/time/time.hpp"

namespace corvane::memory {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kLabels = {{
    {"lead", "lead note"},
    {"idea", "trade idea"},
    {"brief", "morning brief"},
    {"trade", "closed trade"},
    {"flows", "positioning and rates"},
    {"radar", "Setup Radar match and outcome"},
    {"review", "weekly review"},
    {"trader", "the trader said"},
    {"thesis", "the trader's stock thesis"},
    {"journal", "journal entry"},
    {"holdout", "holdout reveal"},
    {"brief_symbol", "brief view"},
    {"health_alert", "strategy health alert"},
    {"strategy", "saved strategy"},
    {"practice", "guided practice (simulated)"},
    {"earnings", "earnings after the date"},
    {"research", "research summary (AI)"},
    {"playbook", "playbook version"},
    {"deep_dive", "deep dive"},
    {"companion", "companion chat"},
    {"lifecycle", "deployment step"},
    {"portfolio", "trend portfolio run"},
    {"day_lesson", "lesson"},
    {"day_review", "end-of-day review"},
    {"walk_forward", "walk-forward"},
    {"strategy_draft", "strategy described in words"},
}};

// The local midnight of a date; 0 when the zone skips that midnight.
std::int64_t local_midnight_ms(std::int64_t days) {
    CivilTime c;
    civil_from_days(days, c.year, c.month, c.day);
    auto r = from_zone(c, local_zone_name(), LocalChoice::Refuse);
    return r ? *r : 0;
}

// Days since 1970-01-01 of the local date of a time (1970-01-01 outside the calendar's range).
std::int64_t local_days(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return 0;
    auto l = to_local(ms).local;
    return days_from_civil(l.year, l.month, l.day);
}

}  // namespace

std::string_view memory_kind_label(std::string_view kind) {
    for (auto [k, label] : kLabels)
        if (k == kind) return label;
    return kind;
}

std::string not_remembered(std::string_view kind, std::string_view ref) {
    return fmt::format("NOT EXISTS (SELECT 1 FROM memory m WHERE m.kind = '{}' AND m.ref_id = {})", kind, ref);
}

std::string not_remembered(std::string_view kind, std::string_view ref, std::string_view chunk) {
    return fmt::format("NOT EXISTS (SELECT 1 FROM memory m WHERE m.kind = '{}' AND m.ref_id = {} AND m.chunk = {})",
                       kind, ref, chunk);
}

std::string local_day(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return {};
    auto l = to_local(ms).local;
    return fmt::format("{:04}-{:02}-{:02}", l.year, l.month, l.day);
}

WeekWindow previous_week_window(std::int64_t now_ms) {
    const std::int64_t today = local_days(now_ms);
    // 1970-01-01 was a Thursday: Monday gives 0.
    const std::int64_t since_monday = ((today + 3) % 7 + 7) % 7;
    const std::int64_t this_monday = today - since_monday;
    const std::int64_t prev_monday = this_monday - 7;
    // The ISO year is the year of that week's Thursday; the week counts from the year's first Thursday.
    int ty = 0, tm = 0, td = 0;
    civil_from_days(prev_monday + 3, ty, tm, td);
    const std::int64_t week = (prev_monday + 3 - days_from_civil(ty, 1, 1)) / 7 + 1;
    WeekWindow w;
    w.week_start_ms = local_midnight_ms(prev_monday);
    w.week_end_ms = local_midnight_ms(this_monday);
    w.week_label = fmt::format("week:{}-W{:02}", ty, week);
    return w;
}

std::string pending_strategy_sql() {
    constexpr std::string_view chunk = "(CASE WHEN s.archived_ms IS NULL THEN 'k' ELSE 'a' END) || length(s.note)";
    return fmt::format("SELECT s.id, {} FROM strat_saved s WHERE {} ORDER BY s.id", chunk,
                       not_remembered("strategy", "s.id", chunk));
}

std::string pending_strategy_draft_sql() {
    return fmt::format(
        "SELECT d.id, d.revision, (SELECT p.revision FROM strategy_drafts p WHERE p.id = d.parent_id), d.origin, "
        "d.description, d.response, d.config, d.created_ms, e.id, e.content, e.created_ms FROM strategy_drafts d "
        "LEFT JOIN strategy_explanations e ON e.id = (SELECT MAX(x.id) FROM strategy_explanations x WHERE "
        "x.draft_id = d.id) WHERE d.status = 'ok' AND {} ORDER BY d.id",
        not_remembered("strategy_draft", "d.id", "CAST(COALESCE(e.id, 0) AS TEXT)"));
}

std::string pending_lifecycle_sql() {
    return fmt::format(
        "SELECT l.id, l.key, l.name, l.state, l.prev_state, l.by_who, l.reason, l.cap, l.evidence, l.at_ms, "
        "c.criteria, c.holdout, c.created_ms FROM strategy_lifecycle l LEFT JOIN strategy_criteria c ON c.id = "
        "COALESCE(l.criteria_id, (SELECT MAX(x.id) FROM strategy_criteria x WHERE x.key = l.key AND x.created_ms <= "
        "l.at_ms)) WHERE {} ORDER BY l.id",
        not_remembered("lifecycle", "l.id"));
}

std::string pending_shadow_sql(std::int64_t now_ms) {
    const auto w = previous_week_window(now_ms);
    const std::string label = fmt::format("'{}'", w.week_label);
    return fmt::format(
        "SELECT r.id, 'final' FROM shadow_runs r WHERE r.stopped_ms IS NOT NULL AND {} UNION ALL SELECT r.id, {} "
        "FROM shadow_runs r WHERE r.stopped_ms IS NULL AND r.created_ms < {} AND EXISTS (SELECT 1 FROM "
        "shadow_trades t WHERE t.run_id = r.id AND t.recorded_ms >= {} AND t.recorded_ms < {}) AND {}",
        not_remembered("shadow", "r.id", "'final'"), label, w.week_end_ms, w.week_start_ms, w.week_end_ms,
        not_remembered("shadow", "r.id", label));
}

std::string pending_walk_forward_sql() {
    return fmt::format(
        "SELECT w.id, w.created_ms, w.name, w.symbol, w.tf, w.result, w.holdout IS NOT NULL FROM walk_forwards w "
        "WHERE {} ORDER BY w.id",
        not_remembered("walk_forward", "w.id"));
}

std::string pending_holdout_sql() {
    return fmt::format(
        "SELECT v.kind, v.wf_id, MIN(v.viewed_ms) FROM holdout_views v WHERE {} AND ((v.kind = 'walk_forward' AND "
        "EXISTS (SELECT 1 FROM walk_forwards w WHERE w.id = v.wf_id AND w.holdout IS NOT NULL)) OR (v.kind = "
        "'portfolio' AND EXISTS (SELECT 1 FROM portfolio_runs p WHERE p.id = v.wf_id AND p.holdout IS NOT NULL))) "
        "GROUP BY v.kind, v.wf_id ORDER BY 3",
        not_remembered("holdout", "v.wf_id", "v.kind"));
}

std::string pending_portfolio_sql() {
    return fmt::format(
        "SELECT p.id, p.created_ms, p.kind, p.name, p.symbols, p.tf, p.result, p.holdout IS NOT NULL FROM "
        "portfolio_runs p WHERE {} ORDER BY p.id",
        not_remembered("portfolio", "p.id"));
}

std::string pending_radar_sql(std::int64_t now_ms) {
    return fmt::format(
        "SELECT * FROM ( SELECT c.id, c.source, c.symbol, c.timeframe, c.bar_time, c.observed_ms, c.state, "
        "c.state_ms, c.dismiss_reason, c.note, c.still_matching, c.reassess_note, rv.name, rv.description, "
        "rv.playbook, CASE WHEN EXISTS (SELECT 1 FROM radar_candidate_trades t JOIN closed_trades ct ON ct.id = "
        "t.trade_id WHERE t.candidate_id = c.id) THEN 'trade:' || (SELECT MAX(t.trade_id) FROM "
        "radar_candidate_trades t JOIN closed_trades ct ON ct.id = t.trade_id WHERE t.candidate_id = c.id) WHEN "
        "c.state = 'dismissed' THEN 'dismissed' WHEN c.still_matching = 0 THEN 'no_longer' WHEN c.observed_ms < {} "
        "THEN 'aged' END AS code FROM radar_candidates c JOIN radar_revisions rv ON rv.id = c.revision_id WHERE "
        "c.state <> 'new' OR EXISTS (SELECT 1 FROM radar_candidate_trades t WHERE t.candidate_id = c.id) ) x WHERE "
        "x.code IS NOT NULL AND {} ORDER BY x.observed_ms",
        now_ms - 604'800'000, not_remembered("radar", "x.id", "x.code"));
}

std::string pending_practice_sql() {
    return fmt::format(
        "SELECT * FROM ( SELECT a.id, a.ended_ms, a.created_ms, a.status, a.summary, a.attempt_no, s.symbol, s.tf, "
        "s.focus_label, (SELECT COUNT(*) FROM prac_events e WHERE e.attempt_id = a.id AND e.kind = 'reflection') AS "
        "n, (SELECT e.payload FROM prac_events e WHERE e.attempt_id = a.id AND e.kind = 'reflection' ORDER BY e.seq "
        "DESC LIMIT 1) AS latest FROM prac_attempts a JOIN prac_specs s ON s.id = a.spec_id WHERE a.status IN "
        "('completed', 'abandoned') AND a.summary IS NOT NULL ) x WHERE {} ORDER BY x.id",
        not_remembered("practice", "x.id", "'r' || x.n"));
}

std::string pending_earnings_sql(std::int64_t now_ms) {
    return fmt::format(
        "SELECT e.id, e.source, e.event_type, e.fiscal_year, e.fiscal_quarter, e.removed_ms, r.scheduled_date, "
        "r.time_precision, r.certainty, r.status, r.user_note, r.observed_ms, (SELECT group_concat(DISTINCT "
        "x.scheduled_date) FROM earn_event_revisions x WHERE x.event_id = e.id AND x.payload_removed_ms IS NULL AND "
        "x.scheduled_date <> r.scheduled_date), (SELECT ei.instrument_id FROM earn_event_instruments ei WHERE "
        "ei.event_id = e.id ORDER BY ei.instrument_id LIMIT 1) FROM earn_events e JOIN earn_event_revisions r ON "
        "r.id = (SELECT x.id FROM earn_event_revisions x WHERE x.event_id = e.id AND x.payload_removed_ms IS NULL "
        "ORDER BY x.rev DESC LIMIT 1) WHERE r.scheduled_date <= '{}' AND EXISTS (SELECT 1 FROM "
        "earn_event_instruments ei WHERE ei.event_id = e.id) AND {} ORDER BY r.scheduled_date",
        local_day(now_ms - 172'800'000), not_remembered("earnings", "e.id"));
}

std::string pending_thesis_sql() {
    return fmt::format(
        "SELECT t.id, r.rev, r.created_ms, r.author, r.rationale, r.bull, r.bear, r.assumptions, r.notes, "
        "i.display_ticker, i.name FROM research_theses t JOIN research_thesis_revisions r ON r.id = (SELECT x.id "
        "FROM research_thesis_revisions x WHERE x.thesis_id = t.id ORDER BY x.rev DESC LIMIT 1) JOIN "
        "research_instruments i ON i.id = t.instrument_id WHERE {} ORDER BY t.id",
        not_remembered("thesis", "t.id", "CAST(r.rev AS TEXT)"));
}

std::string pending_research_sql() {
    return fmt::format(
        "SELECT a.instrument_id, a.id, a.created_ms, a.response, i.display_ticker, i.name FROM research_analyses a "
        "JOIN research_instruments i ON i.id = a.instrument_id WHERE a.kind = 'analysis' AND a.id = (SELECT "
        "MAX(x.id) FROM research_analyses x WHERE x.instrument_id = a.instrument_id AND x.kind = 'analysis') AND {} "
        "ORDER BY a.id",
        not_remembered("research", "a.instrument_id", "CAST(a.id AS TEXT)"));
}

std::string pending_health_alert_sql() {
    return fmt::format(
        "SELECT h.id, h.rule_id, h.kind, h.evidence, h.opened_ms FROM health_alerts h WHERE {} ORDER BY h.id",
        not_remembered("health_alert", "h.id"));
}

std::string pending_playbook_sql() {
    return fmt::format(
        "SELECT v.id, v.playbook_id, v.version, v.name, v.description, v.rationale, v.market_context, v.created_ms "
        "FROM playbook_versions v JOIN playbooks p ON p.id = v.playbook_id WHERE (p.example = '' OR v.version > 1) "
        "AND {} ORDER BY v.id",
        not_remembered("playbook", "v.id"));
}

std::string pending_day_review_sql() {
    return fmt::format(
        "SELECT r.id, r.completed_ms, d.day, r.reflection FROM trading_day_reviews r JOIN trading_days d ON d.id = "
        "r.day_id WHERE trim(r.reflection) <> '' AND r.reopened_ms IS NULL AND {} ORDER BY r.id",
        not_remembered("day_review", "r.id"));
}

}  // namespace corvane::memory
