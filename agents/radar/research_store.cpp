#include "agents/radar/research_store.hpp"

#include <algorithm>
#include <charconv>

#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::json_io {

template <>
struct RecordDef<radar::MonitoringStopped> {
    using R = radar::MonitoringStopped;
    static constexpr std::string_view name = "MonitoringStopped";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD_REQUIRED(R, at_ms),
            CORVANE_FIELD_REQUIRED(R, reason),
            CORVANE_FIELD_REQUIRED(R, setup_ids),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

}  // namespace corvane::json_io

namespace corvane::radar {
namespace {

// Provider rows, deleted whole (restatements found in filings stay among the revisions).
constexpr std::string_view kRemoveProviderRows = R"sql(
DELETE FROM research_bars;
DELETE FROM research_series;
DELETE FROM research_revisions WHERE kind <> 'sec_restatement';
DELETE FROM research_statements;
DELETE FROM research_definitions;
DELETE FROM research_daily_metrics;
DELETE FROM research_profiles;
DELETE FROM research_news;
DELETE FROM research_fetches;
DELETE FROM research_snapshots;
DELETE FROM research_analyses;
DELETE FROM research_briefs;
UPDATE research_instruments SET description = NULL, sector = NULL, industry = NULL, is_adr = NULL,
    reporting_currency = NULL, issuer_name = NULL, start_date = NULL, end_date = NULL, source_meta = '{}';
)sql";

std::optional<std::int64_t> signed_decimal(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

Status remove_in(sql::Db& db, std::int64_t now) {
    CORVANE_TRY(rows, db.exec(kRemoveProviderRows));
    CORVANE_TRY(theses, db.run("UPDATE research_thesis_revisions SET evidence_removed_ms = ?1, snapshot_id = NULL "
                               "WHERE snapshot_id IS NOT NULL",
                               now));
    CORVANE_TRY(evidence, db.run("UPDATE radar_candidates SET evidence = 'null', evidence_removed_ms = ?1 WHERE "
                                 "source = 'research' AND evidence <> 'null'",
                                 now));
    CORVANE_TRY(matching, db.run("UPDATE radar_candidates SET still_matching = NULL, reassess_note = NULL WHERE "
                                 "source = 'research' AND (still_matching IS NOT NULL OR reassess_note IS NOT NULL)"));
    CORVANE_TRY(events, db.run(
        "UPDATE radar_candidate_events SET detail = json_object('provider_data_removed', json('true'), 'scan_id', "
        "json_extract(detail, '$.scan_id'), 'session_date', json_extract(detail, '$.session_date')) WHERE kind IN "
        "('reassessed', 'corrected_data', 'revised_data') AND candidate_id IN (SELECT id FROM radar_candidates WHERE "
        "source = 'research') AND json_extract(detail, '$.provider_data_removed') IS NULL"));
    CORVANE_TRY(state, db.run("UPDATE radar_research_state SET last_eval = NULL, series_rev = NULL, last_reason = '' "
                              "WHERE last_eval IS NOT NULL OR series_rev IS NOT NULL OR last_reason <> ''"));
    CORVANE_TRY(scans, db.run(
        "UPDATE radar_scans SET summary = json_object('removed_ms', ?1, 'total', COALESCE(json_extract(summary, "
        "'$.total'), 0), 'required_sessions', COALESCE(json_extract(summary, '$.required_sessions'), 0)) WHERE "
        "source = 'research' AND json_extract(summary, '$.removed_ms') IS NULL",
        now));
    std::vector<std::int64_t> stopped;
    {
        CORVANE_TRY(st, db.prepare("SELECT id FROM radar_setups WHERE source = 'research' AND monitor_enabled = 1 "
                                   "ORDER BY id"));
        while (true) {
            CORVANE_TRY(more, st->step());
            if (!*more) break;
            stopped.push_back(st->int64(0));
        }
    }
    if (!stopped.empty()) {
        CORVANE_TRY(off, db.run("UPDATE radar_setups SET monitor_enabled = 0, updated_ms = ?1 WHERE source = "
                                "'research' AND monitor_enabled = 1",
                                now));
        CORVANE_TRY(old, db.query_text("SELECT v FROM app_kv WHERE k = ?1", kMonitoringStoppedKey));
        MonitoringStopped record;
        if (*old)
            if (auto read = read_monitoring_stopped(**old)) record.setup_ids = std::move(read->setup_ids);
        for (auto id : stopped)
            if (std::find(record.setup_ids.begin(), record.setup_ids.end(), id) == record.setup_ids.end())
                record.setup_ids.push_back(id);
        record.at_ms = now;
        record.reason = std::string(kMonitoringStoppedReason);
        CORVANE_TRY(note, db.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", kMonitoringStoppedKey,
                                 write_monitoring_stopped(record)));
    }
    CORVANE_TRY(gen, bump_research_gen(db));
    return {};
}

}  // namespace

Result<MonitoringStopped> read_monitoring_stopped(std::string_view json) {
    return json_io::read_text<MonitoringStopped>(json);
}

std::string write_monitoring_stopped(const MonitoringStopped& m) { return json_io::write_text(m, false); }

Status set_research_key_status(records::SharedDb& shared, std::string_view status, std::int64_t checked_ms) {
    auto g = shared.lock();
    return g->run("UPDATE research_config SET key_status = ?1, key_checked_ms = ?2 WHERE id = 1", status, checked_ms);
}

Result<std::int64_t> bump_research_gen(sql::Db& db) {
    CORVANE_TRY(old, db.query_text("SELECT v FROM app_kv WHERE k = ?1", kResearchGenKey));
    std::int64_t next = 1;
    if (*old)
        if (auto v = signed_decimal(**old); v && *v < INT64_MAX) next = *v + 1;
    CORVANE_TRY(put, db.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", kResearchGenKey,
                            std::to_string(next)));
    return next;
}

Status remove_research_provider_data(records::SharedDb& shared, std::int64_t now_ms) {
    auto g = shared.lock();
    return sql::in_transaction(g.db(), [&] { return remove_in(g.db(), now_ms); });
}

}  // namespace corvane::radar
