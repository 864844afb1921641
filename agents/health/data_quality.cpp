#include "agents/health/data_quality.hpp"

#include <fmt/format.h>

#include "agents/calendar/calendar.hpp"  // kv_broker_offset_s
#include "agents/market/recheck.hpp"
#include "agents/records/packages.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::health {
namespace {

constexpr std::string_view kChangedSql =
    "SELECT k.kind, k.owner_id, k.changed, k.missing, k.added, k.series, k.from_t, k.to_t, k.checked_ms, CASE WHEN "
    "k.kind = 'backtest' THEN (SELECT name || char(31) || symbol FROM backtests WHERE id = k.owner_id) WHEN k.kind = "
    "'walk_forward' THEN (SELECT name || char(31) || symbol FROM walk_forwards WHERE id = k.owner_id) WHEN k.kind "
    "LIKE 'portfolio:%' THEN (SELECT name || char(31) || substr(k.kind, 11) FROM portfolio_runs WHERE id = "
    "k.owner_id) END FROM package_data_checks k JOIN experiment_packages p ON p.kind = k.kind AND p.owner_id = "
    "k.owner_id AND p.state = 'stored' AND k.checked_ms >= p.created_ms WHERE k.state = 'changed' ORDER BY "
    "k.checked_ms DESC, k.kind, k.owner_id";

std::uint64_t count_of(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

Result<ChangedExperiment> read_changed_experiment(const sql::Stmt& st) {
    ChangedExperiment c;
    CORVANE_TRY(kind, records::row_get_string(st, 0));
    CORVANE_TRY(owner, records::row_get_i64(st, 1));
    CORVANE_TRY(changed, records::row_get_i64(st, 2));
    CORVANE_TRY(missing, records::row_get_i64(st, 3));
    CORVANE_TRY(added, records::row_get_i64(st, 4));
    CORVANE_TRY(series, records::row_get_string(st, 5));
    CORVANE_TRY(from, records::row_get_opt_i64(st, 6));
    CORVANE_TRY(to, records::row_get_opt_i64(st, 7));
    CORVANE_TRY(checked, records::row_get_i64(st, 8));
    c.kind = std::move(*kind);
    c.owner_id = *owner;
    c.changed = count_of(*changed);
    c.missing = count_of(*missing);
    c.added = count_of(*added);
    c.checked_ms = *checked;
    if (auto both = st.text_or_null(9)) {
        const auto cut = both->find('\x1f');
        c.name = both->substr(0, cut);
        if (cut != std::string::npos) c.symbol = both->substr(cut + 1);
    }
    c.page = c.kind.starts_with("portfolio:") ? "portfolio" : c.kind;
    c.note = records::data_change_text(*changed, *missing, *added, *series, *from, *to);
    return c;
}

Result<std::vector<ChangedExperiment>> list_changed_experiments(records::SharedDb& shared) {
    auto g = shared.lock();
    CORVANE_TRY(st, g.db().prepare(kChangedSql));
    if (st->parameter_count() != 0) return fail("the statement unexpectedly takes parameters");
    std::vector<ChangedExperiment> out;
    while (true) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(row, read_changed_experiment(*st));
        out.push_back(std::move(*row));
    }
    return out;
}

DataQualityReport data_quality_report(records::SharedDb& db, const market::DataHealthInputs& inputs,
                                      std::int64_t checked_ms) {
    DataQualityReport r;
    r.checked_ms = checked_ms;
    if (auto n = market::recheck_package_data(db, checked_ms)) r.compared = *n;
    else r.errors.push_back(fmt::format("Experiments couldn't be compared with the price history: {}", n.error().message));
    const auto offset = calendar::kv_broker_offset_s(db);
    r.clock_known = offset.has_value();
    const std::int64_t broker_now = offset ? checked_ms / 1000 + *offset : 0;
    r.history = market::audit_bar_series(db, r.clock_known, broker_now);
    if (r.history.error) r.errors.push_back(fmt::format("Price history couldn't be read: {}", *r.history.error));
    if (auto changed = list_changed_experiments(db)) r.changed = std::move(*changed);
    else r.errors.push_back(fmt::format("Changed experiments couldn't be listed: {}", changed.error().message));
    r.sources = market::data_health_overview(db, inputs);
    return r;
}

std::string data_quality_report_json(const DataQualityReport& r) {
    JsonWriter w;
    w.begin_object().field("checked_ms", static_cast<long long>(r.checked_ms)).key("sources").begin_array();
    for (const auto& s : r.sources) market::write_source_health(w, s);
    w.end_array().key("history").begin_object().key("series").begin_array();
    for (const auto& s : r.history.series) market::write_series_audit(w, s);
    w.end_array().field("clock_known", r.clock_known).field("error", r.history.error).end_object();
    w.key("changed").begin_array();
    for (const auto& c : r.changed) {
        w.begin_object()
            .field("kind", c.kind)
            .field("owner_id", static_cast<long long>(c.owner_id))
            .field("name", c.name)
            .field("symbol", c.symbol)
            .field("page", c.page)
            .field("changed", static_cast<unsigned long long>(c.changed))
            .field("missing", static_cast<unsigned long long>(c.missing))
            .field("added", static_cast<unsigned long long>(c.added))
            .field("note", c.note)
            .field("checked_ms", static_cast<long long>(c.checked_ms))
            .end_object();
    }
    w.end_array().field("compared", static_cast<unsigned long long>(r.compared)).key("errors").strings(r.errors);
    w.end_object();
    return w.take();
}

}  // namespace corvane::health
