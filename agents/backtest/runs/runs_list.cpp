#include "agents/backtest/runs/runs_list.hpp"

#include "agents/backtest/walk_forward/list.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::backtest {
namespace {

constexpr std::string_view kRunsSql =
    "SELECT b.id, b.created_at, b.name, b.symbol, b.tf, b.summary, b.shared, b.draft_id, d.revision, p.state, "
    "p.bytes, p.bar_count, p.data_hash, p.sim_version, p.reason, p.created_ms, p.deleted_ms "
    "FROM backtests b LEFT JOIN strategy_drafts d ON d.id = b.draft_id "
    "LEFT JOIN experiment_packages p ON p.kind = 'backtest' AND p.owner_id = b.id "
    "ORDER BY b.id DESC LIMIT ?1";

// One row, or the first column that doesn't read.
Result<BacktestRunRow> read_row(const sql::Stmt& st) {
    using records::row_get_i64;
    using records::row_get_opt_i64;
    using records::row_get_opt_string;
    using records::row_get_string;
    BacktestRunRow r;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(created, row_get_i64(st, 1));
    CORVANE_TRY(name, row_get_string(st, 2));
    CORVANE_TRY(symbol, row_get_string(st, 3));
    CORVANE_TRY(tf, row_get_string(st, 4));
    CORVANE_TRY(summary, row_get_string(st, 5));
    CORVANE_TRY(shared, row_get_i64(st, 6));
    CORVANE_TRY(draft, row_get_opt_i64(st, 7));
    CORVANE_TRY(revision, row_get_opt_i64(st, 8));
    CORVANE_TRY(state, row_get_opt_string(st, 9));
    r.id = *id;
    r.created_at = *created;
    r.name = std::move(*name);
    r.symbol = std::move(*symbol);
    r.timeframe = std::move(*tf);
    r.shared = *shared != 0;
    r.draft_id = *draft;
    r.draft_revision = *revision;
    if (*state) {
        CORVANE_TRY(bytes, row_get_i64(st, 10));
        CORVANE_TRY(bars, row_get_i64(st, 11));
        CORVANE_TRY(hash, row_get_string(st, 12));
        CORVANE_TRY(sim, row_get_i64(st, 13));
        CORVANE_TRY(reason, row_get_string(st, 14));
        CORVANE_TRY(pcreated, row_get_i64(st, 15));
        CORVANE_TRY(deleted, row_get_opt_i64(st, 16));
        r.data.state = std::move(**state);
        r.data.bytes = *bytes;
        r.data.bar_count = *bars;
        r.data.data_hash = std::move(*hash);
        r.data.sim_version = static_cast<std::int32_t>(*sim);
        r.data.reason = std::move(*reason);
        r.data.created_ms = *pcreated;
        r.data.deleted_ms = *deleted;
    }
    // The summary is stored JSON, read leniently: what doesn't read gives zeros and no verdict.
    auto doc = parse_json(*summary);
    if (doc && doc->is_object()) {
        if (auto it = doc->find("stats"); it != doc->end())
            if (auto s = json_io::read_value<backtest_model::Stats>(*it)) r.stats = *s;
        if (auto it = doc->find("oos"); it != doc->end())
            if (auto s = json_io::read_value<backtest_model::SideStats>(*it)) r.out_of_sample = *s;
        if (auto it = doc->find("verdict"); it != doc->end() && it->is_string()) r.verdict = it->get<std::string>();
    }
    return r;
}

}  // namespace

Result<std::vector<BacktestRunRow>> list_backtest_runs(records::SharedDb& shared, std::uint32_t limit) {
    auto guard = shared.lock();
    sql::Db& db = guard.db();
    std::vector<BacktestRunRow> rows;
    {
        CORVANE_TRY(st, db.prepare(kRunsSql));
        st->bind(1, static_cast<std::int64_t>(limit));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            if (auto r = read_row(*st)) rows.push_back(std::move(*r));
        }
    }
    for (auto& r : rows)
        if (r.data.state == "stored") r.data.change_note = records::package_change_note(db, "backtest", r.id);
    return rows;
}

void write_backtest_run_row(JsonWriter& w, const BacktestRunRow& r) {
    w.begin_object()
        .field("id", static_cast<long long>(r.id))
        .field("created_at", static_cast<long long>(r.created_at))
        .field("name", r.name)
        .field("symbol", r.symbol)
        .field("timeframe", r.timeframe);
    w.key("stats").raw(json_io::write_text(r.stats, false, NumberForm::Stored));
    w.key("out_of_sample");
    write_side_stats(w, r.out_of_sample);
    w.field("verdict", r.verdict)
        .field("shared", r.shared)
        .field("draft_id", r.draft_id)
        .field("draft_revision", r.draft_revision);
    w.key("data");
    records::write_package_summary(w, r.data);
    w.end_object();
}

std::string backtest_runs_json(const std::vector<BacktestRunRow>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) write_backtest_run_row(w, r);
    w.end_array();
    return w.take();
}

}  // namespace corvane::backtest
