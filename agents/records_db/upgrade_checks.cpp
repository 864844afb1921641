#include "agents/records_db/upgrade_checks.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

namespace {

// Table and column names come only from these constant lists; no outside text reaches the SQL.
constexpr std::array<std::string_view, 7> kJournalTables = {
    "journal_entries",      "journal_entry_tags",    "journal_images",       "journal_trade_playbooks",
    "journal_rule_answers", "trade_category_values", "trade_review_progress"};
constexpr std::array<std::string_view, 11> kOtherTables = {
    "managed_trades",    "trade_rule_trades", "pretrade_checks",     "trade_fills",
    "proposals",         "trading_days",      "trading_day_plans",   "trading_day_notes",
    "trading_day_reviews", "trading_day_category_values", "memory"};

constexpr std::string_view kNetCents =
    "SELECT CAST(ROUND(COALESCE(SUM(profit + swap + commission), 0) * 100) AS INTEGER) FROM closed_trades";
constexpr std::string_view kDayIds = "SELECT COALESCE(SUM(id), 0) FROM trading_days";
constexpr std::string_view kFkViolations = "SELECT COUNT(*) FROM pragma_foreign_key_check";
constexpr std::string_view kMovedIdentity =
    "SELECT COUNT(*) FROM closed_trades t JOIN closed_trades_v43 o ON o.ticket = t.id "
    "WHERE t.ext_id <> o.ticket OR t.account_id <> 1 OR t.close_ms <> o.close_ms OR t.symbol <> o.symbol";
constexpr std::string_view kDropOldTrades = "DROP TABLE closed_trades_v43;";

constexpr std::string_view kRadarScans =
    "SELECT COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(setup_id + revision_id + account_id + started_ms), 0) "
    "FROM radar_scans";
constexpr std::string_view kRadarCandidates =
    "SELECT COUNT(*), COALESCE(SUM(id), 0), "
    "COALESCE(SUM(setup_id + revision_id + account_id + bar_secs + review_rev), 0) FROM radar_candidates";

Result<std::int64_t> one_int(sql::Db& db, std::string_view sql) {
    auto v = db.query_int(sql);
    if (!v) return std::unexpected(v.error());
    return v->value_or(0);
}

std::string pairs_text(const std::vector<std::pair<std::string, std::int64_t>>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += fmt::format("{}(\"{}\", {})", i ? ", " : "", v[i].first, v[i].second);
    return s + "]";
}

Error abort_error(std::string message) { return Error{std::move(message), std::string(kAbortCode)}; }

}  // namespace

Result<RekeyCounts> account_rekey_counts(sql::Db& db, bool after) {
    RekeyCounts c;
    auto total = one_int(db, "SELECT COUNT(*) FROM closed_trades");
    if (!total) return std::unexpected(total.error());
    c.rows.emplace_back("closed_trades", *total);
    const std::string_view ref = after ? "trade_id" : "ticket";
    const std::string_view key = after ? "id" : "ticket";
    for (auto t : kJournalTables) {
        auto n = one_int(db, fmt::format("SELECT COUNT(*) FROM {}", t));
        if (!n) return std::unexpected(n.error());
        c.rows.emplace_back(std::string(t), *n);
        auto o = one_int(db, fmt::format("SELECT COUNT(*) FROM {} WHERE {} NOT IN (SELECT {} FROM closed_trades)", t,
                                         ref, key));
        if (!o) return std::unexpected(o.error());
        c.orphans.emplace_back(std::string(t), *o);
    }
    for (auto t : kOtherTables) {
        auto n = one_int(db, fmt::format("SELECT COUNT(*) FROM {}", t));
        if (!n) return std::unexpected(n.error());
        c.rows.emplace_back(std::string(t), *n);
    }
    auto net = one_int(db, kNetCents);
    if (!net) return std::unexpected(net.error());
    c.net_cents = *net;
    auto days = one_int(db, kDayIds);
    if (!days) return std::unexpected(days.error());
    c.day_ids = *days;
    auto fk = one_int(db, kFkViolations);
    if (!fk) return std::unexpected(fk.error());
    c.fk_violations = *fk;
    return c;
}

Result<RadarCounts> radar_upgrade_counts(sql::Db& db) {
    RadarCounts c;
    for (auto [name, sql] : {std::pair{"radar_scans", kRadarScans}, std::pair{"radar_candidates", kRadarCandidates}}) {
        auto st = db.prepare(sql);
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        c.tables.push_back(RadarCount{name, st->int64(0), st->int64(1), st->int64(2)});
    }
    auto fk = one_int(db, kFkViolations);
    if (!fk) return std::unexpected(fk.error());
    c.fk_violations = *fk;
    return c;
}

std::string debug_text(const RekeyCounts& c) {
    return fmt::format("RekeyCounts {{ rows: {}, net_cents: {}, orphans: {}, day_ids: {}, fk_violations: {} }}",
                       pairs_text(c.rows), c.net_cents, pairs_text(c.orphans), c.day_ids, c.fk_violations);
}

std::string debug_text(const std::vector<RadarCount>& c) {
    std::string s = "[";
    for (size_t i = 0; i < c.size(); ++i)
        s += fmt::format("{}(\"{}\", {}, {}, {})", i ? ", " : "", c[i].table, c[i].rows, c[i].id_sum, c[i].key_sum);
    return s + "]";
}

Status compare_rekey(sql::Db& db, const RekeyCounts& before, const RekeyCounts& after) {
    std::vector<std::string> problems;
    if (!(before == after))
        problems.push_back(fmt::format("counts or totals changed ({} → {})", debug_text(before), debug_text(after)));
    auto moved = one_int(db, kMovedIdentity);
    if (!moved) return std::unexpected(moved.error());
    if (*moved > 0) problems.push_back(fmt::format("{} trade(s) changed identity", *moved));
    if (problems.empty()) return {};
    return std::unexpected(abort_error(fmt::format("the account upgrade's check failed: {}", fmt::join(problems, "; "))));
}

Status compare_radar(const RadarCounts& before, const RadarCounts& after) {
    std::vector<std::string> problems;
    if (before.tables != after.tables)
        problems.push_back(fmt::format("rows changed ({} → {})", debug_text(before.tables), debug_text(after.tables)));
    if (after.fk_violations > before.fk_violations)
        problems.push_back(fmt::format("{} more broken reference(s)", after.fk_violations - before.fk_violations));
    if (problems.empty()) return {};
    return std::unexpected(abort_error(fmt::format("the Radar upgrade's check failed: {}", fmt::join(problems, "; "))));
}

// ---- the runner's hooks around the batches ----

Status checks_before_batch(sql::Db& db, int step, StepChecks& checks) {
    if (step == 44) {
        auto c = account_rekey_counts(db, false);
        if (!c) return std::unexpected(c.error());
        checks.rekey = std::move(*c);
    } else if (step == 61) {
        auto c = radar_upgrade_counts(db);
        if (!c) return std::unexpected(c.error());
        checks.radar = std::move(*c);
    }
    return {};
}

Status checks_after_batch(sql::Db& db, int step, const StepChecks& checks) {
    if (step == 44) {
        auto c = account_rekey_counts(db, true);
        if (!c) return std::unexpected(c.error());
        return compare_rekey(db, checks.rekey, *c);
    }
    if (step == 61) {
        auto c = radar_upgrade_counts(db);
        if (!c) return std::unexpected(c.error());
        return compare_radar(checks.radar, *c);
    }
    return {};
}

Status drop_after_check(sql::Db& db, int step) {
    if (step == 44) return db.exec(kDropOldTrades);
    return {};
}

}  // namespace corvane::records
