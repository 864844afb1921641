#include "agents/records/packages.hpp"

#include <vector>

#include <fmt/format.h>

#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::records {
namespace {

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

Result<ExperimentPackageRow> experiment_package_rows(sql::Db& db, std::string_view kind, std::int64_t owner_id) {
    CORVANE_TRY(st, db.prepare("SELECT state, bytes, bar_count, data_hash, sim_version, reason, created_ms, deleted_ms "
                               "FROM experiment_packages WHERE kind = ?1 AND owner_id = ?2"));
    st->bind(1, kind).bind(2, owner_id);
    CORVANE_TRY(has, st->step());
    ExperimentPackageRow r;
    if (!*has) return r;
    CORVANE_TRY(state, row_get_string(*st, 0));
    CORVANE_TRY(bytes, row_get_i64(*st, 1));
    CORVANE_TRY(bars, row_get_i64(*st, 2));
    CORVANE_TRY(hash, row_get_string(*st, 3));
    CORVANE_TRY(sim, row_get_i64(*st, 4));
    CORVANE_TRY(reason, row_get_string(*st, 5));
    CORVANE_TRY(created, row_get_i64(*st, 6));
    CORVANE_TRY(deleted, row_get_opt_i64(*st, 7));
    r.state = std::move(*state);
    r.bytes = *bytes;
    r.bar_count = *bars;
    r.data_hash = std::move(*hash);
    r.sim_version = static_cast<std::int32_t>(*sim);
    r.reason = std::move(*reason);
    r.created_ms = *created;
    r.deleted_ms = *deleted;
    *st = sql::Stmt();  // finished before the next read
    r.change_note = package_change_note(db, kind, owner_id);
    return r;
}

void write_package_summary(JsonWriter& w, const ExperimentPackageRow& r) {
    w.begin_object()
        .field("state", r.state)
        .field("bytes", static_cast<long long>(r.bytes))
        .field("bars", static_cast<long long>(r.bar_count))
        .field("data_hash", r.data_hash)
        .field("sim_version", static_cast<long long>(r.sim_version))
        .field("reason", r.reason)
        .field("created_ms", static_cast<long long>(r.created_ms))
        .field("deleted_ms", r.deleted_ms);
    if (r.state == "stored") w.field("revision", r.change_note);
    else w.field("revision", nullptr);
    w.end_object();
}

std::optional<std::string> package_change_note(sql::Db& db, std::string_view kind, std::int64_t owner_id) {
    auto st = db.prepare(
        "SELECT k.changed, k.missing, k.added, k.series, k.from_t, k.to_t FROM package_data_checks k\n"
        "         JOIN experiment_packages p ON p.kind = k.kind AND p.owner_id = k.owner_id AND p.state = 'stored' "
        "AND k.checked_ms >= p.created_ms\n"
        "         WHERE k.kind = ?1 AND k.owner_id = ?2 AND k.state = 'changed'");
    if (!st) return std::nullopt;
    st->bind(1, kind).bind(2, owner_id);
    auto has = st->step();
    if (!has || !*has) return std::nullopt;
    auto changed = row_get_i64(*st, 0);
    auto missing = row_get_i64(*st, 1);
    auto added = row_get_i64(*st, 2);
    auto series = row_get_string(*st, 3);
    auto from = row_get_opt_i64(*st, 4);
    auto to = row_get_opt_i64(*st, 5);
    if (!changed || !missing || !added || !series || !from || !to) return std::nullopt;
    return data_change_text(*changed, *missing, *added, *series, *from, *to);
}

std::string data_change_text(std::int64_t changed, std::int64_t missing, std::int64_t added, std::string_view series,
                             std::optional<std::int64_t> from_t, std::optional<std::int64_t> to_t) {
    std::vector<std::string> parts;
    if (changed != 0)
        parts.push_back(fmt::format("{} now {} different prices", counted(changed, "bar", "bars"),
                                    changed == 1 ? "has" : "have"));
    if (missing != 0)
        parts.push_back(fmt::format("{} no longer in the price history", counted(missing, "bar is", "bars are")));
    if (added != 0)
        parts.push_back(
            fmt::format("{} in its period that it didn't have", counted(added, "bar was added", "bars were added")));
    std::string period;
    if (from_t && to_t) {
        if (*from_t == *to_t) period = ", at " + format_mt_time(*from_t);
        else period = fmt::format(", between {} and {}", format_mt_time(*from_t), format_mt_time(*to_t));
    }
    return fmt::format("The price history changed since this test: {} ({}{}, broker time). Rerun still uses the prices "
                       "stored with it, so it repeats exactly; a new test on today's history may give a different "
                       "result.",
                       text::strings_join(parts, ", "), series, period);
}

Result<RerunNote> rerun_note(sql::Db& db, std::int64_t backtest_id, bool backtest_exists) {
    CORVANE_TRY(has_table, db.query_int("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                        "name = 'experiment_packages')"));
    ExperimentPackageRow pkg;
    if (has_table->value_or(0) != 0) {
        CORVANE_TRY(row, experiment_package_rows(db, "backtest", backtest_id));
        pkg = std::move(*row);
    }
    if (!backtest_exists)
        return RerunNote{"This test can't be repeated from here: the original run, and any prices stored with it, was "
                         "deleted.",
                         false};
    if (pkg.state == "stored")
        return RerunNote{"This test can be repeated exactly: the prices it used are stored with it (Backtester \u2192 "
                         "Saved runs \u2192 Rerun).",
                         true};
    if (pkg.state == "deleted")
        return RerunNote{"Re-running this test may give a different result: the prices stored with it were deleted.",
                         false};
    if (pkg.state == "skipped")
        return RerunNote{
            fmt::format("Re-running this test may give a different result: its prices weren't stored ({}).", pkg.reason),
            false};
    return RerunNote{"Re-running this test may give a different result: the price history it used isn't stored with it.",
                     false};
}

}  // namespace corvane::records
