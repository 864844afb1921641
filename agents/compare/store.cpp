#include "agents/compare/store.hpp"

#include <set>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/sqlite/error_codes.hpp"
#include "core/text/text.hpp"

namespace corvane::compare {
namespace {

constexpr std::string_view kListReports =
    "SELECT id, name, schema, definition, created_ms, updated_ms FROM compare_reports WHERE ?1 IS NULL OR id = ?1 "
    "ORDER BY name COLLATE NOCASE, id";
constexpr std::string_view kInsertReport =
    "INSERT INTO compare_reports (name, schema, definition, created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, ?4)";
constexpr std::size_t kCopyBaseChars = 50;

std::string limit_text() { return fmt::format("up to {} saved reports: delete one first", kMaxSavedReports); }

SavedReport read_stored(records::SharedDb& shared, StoredReport row) {
    auto read = read_report_def(shared, row.schema, row.definition);
    return SavedReport{row.id,           std::move(row.name), std::move(read.def), std::move(read.problems),
                       read.runnable,    row.created_ms,      row.updated_ms};
}

Result<SavedReport> reload(records::SharedDb& shared, std::int64_t id) {
    auto report = load_saved_report(shared, id);
    if (!report) return fail("report not found");
    return std::move(*report);
}

// Inserts a new report unless the table is full; the count and the insert are one transaction.
Result<std::int64_t> insert_report(records::SharedDb& shared, const std::string& name, std::int64_t schema,
                                   const std::string& definition, std::int64_t now_ms) {
    auto g = shared.lock();
    return sql::in_transaction(g.db(), [&]() -> Result<std::int64_t> {
        CORVANE_TRY(count, g->query_int("SELECT COUNT(*) FROM compare_reports"));
        if (count->value_or(0) >= kMaxSavedReports) return fail(limit_text());
        if (auto r = g->run(kInsertReport, name, schema, definition, now_ms); !r)
            return fail(report_db_error_text(r.error(), name));
        return g->last_insert_rowid();
    });
}

}  // namespace

void write_saved_report(JsonWriter& w, const SavedReport& r) {
    w.begin_object().field("id", r.id).field("name", r.name).key("def");
    write_report_def(w, r.def);
    w.key("problems")
        .strings(r.problems)
        .field("runnable", r.runnable)
        .field("created_ms", r.created_ms)
        .field("updated_ms", r.updated_ms)
        .end_object();
}

std::string saved_report_json(const SavedReport& report) {
    JsonWriter w;
    write_saved_report(w, report);
    return w.take();
}

std::string saved_reports_json(const std::vector<SavedReport>& reports) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : reports) write_saved_report(w, r);
    w.end_array();
    return w.take();
}

Result<std::vector<StoredReport>> query_compare_reports(records::SharedDb& shared, std::optional<std::int64_t> id) {
    std::vector<StoredReport> out;
    auto g = shared.lock();
    CORVANE_TRY(st, g->prepare(kListReports));
    st->bind(1, id);
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(rid, records::row_get_i64(*st, 0));
        CORVANE_TRY(name, records::row_get_string(*st, 1));
        CORVANE_TRY(schema, records::row_get_i64(*st, 2));
        CORVANE_TRY(definition, records::row_get_string(*st, 3));
        CORVANE_TRY(created, records::row_get_i64(*st, 4));
        CORVANE_TRY(updated, records::row_get_i64(*st, 5));
        out.push_back(StoredReport{*rid, std::move(*name), *schema, std::move(*definition), *created, *updated});
    }
    return out;
}

std::vector<StoredReport> list_compare_reports(records::SharedDb& shared, std::optional<std::int64_t> id) {
    auto rows = query_compare_reports(shared, id);
    if (!rows) return {};
    return std::move(*rows);
}

std::optional<SavedReport> load_saved_report(records::SharedDb& shared, std::int64_t id) {
    auto rows = list_compare_reports(shared, id);
    if (rows.empty()) return std::nullopt;
    return read_stored(shared, std::move(rows.front()));
}

std::int64_t count_compare_reports(records::SharedDb& shared) {
    auto g = shared.lock();
    auto n = g->query_int("SELECT COUNT(*) FROM compare_reports");
    return n ? n->value_or(0) : 0;
}

Result<std::vector<SavedReport>> query_saved_reports(records::SharedDb& shared) {
    CORVANE_TRY(rows, query_compare_reports(shared));
    std::vector<SavedReport> out;
    for (auto& row : *rows) out.push_back(read_stored(shared, std::move(row)));
    return out;
}

std::vector<SavedReport> saved_reports(records::SharedDb& shared) {
    std::vector<SavedReport> out;
    for (auto& row : list_compare_reports(shared)) out.push_back(read_stored(shared, std::move(row)));
    return out;
}

std::string report_db_error_text(const Error& error, std::string_view name) {
    if (error.code == sql::kConstraintUnique) return fmt::format("there is already a report called \"{}\"", name);
    return error.message;
}

Result<SavedReport> save_compare_report(records::SharedDb& shared, std::optional<std::int64_t> id, std::string_view name,
                                        const ReportDef& def, std::int64_t now_ms) {
    CORVANE_TRY(clean, normalize_report_name(name));
    if (auto problem = validate_report_def(shared, def)) return fail(*problem);
    const std::string text = report_def_json(def);
    if (!id) {
        CORVANE_TRY(new_id, insert_report(shared, *clean, kReportDefVersion, text, now_ms));
        return reload(shared, *new_id);
    }
    {
        auto g = shared.lock();
        auto r = g->run("UPDATE compare_reports SET name = ?2, schema = ?3, definition = ?4, updated_ms = ?5 WHERE id = ?1",
                        *id, *clean, kReportDefVersion, text, now_ms);
        if (!r) return fail(report_db_error_text(r.error(), *clean));
    }
    return reload(shared, *id);
}

Result<SavedReport> rename_compare_report(records::SharedDb& shared, std::int64_t id, std::string_view name,
                                          std::int64_t now_ms) {
    CORVANE_TRY(clean, normalize_report_name(name));
    {
        auto g = shared.lock();
        auto r = g->run("UPDATE compare_reports SET name = ?2, updated_ms = ?3 WHERE id = ?1", id, *clean, now_ms);
        if (!r) return fail(report_db_error_text(r.error(), *clean));
    }
    return reload(shared, id);
}

Result<SavedReport> duplicate_compare_report(records::SharedDb& shared, std::int64_t id, std::int64_t now_ms) {
    auto rows = list_compare_reports(shared, id);
    if (rows.empty()) return fail("report not found");
    const StoredReport& source = rows.front();
    if (count_compare_reports(shared) >= kMaxSavedReports) return fail(limit_text());
    std::set<std::string> taken;
    for (const auto& row : list_compare_reports(shared)) taken.insert(text::to_lower_unicode(row.name));
    const std::string base = text::truncate_chars(source.name, kCopyBaseChars);
    std::optional<std::string> copy_name;
    for (int n = 1; n <= 101 && !copy_name; ++n) {
        std::string candidate = n == 1 ? fmt::format("{} (copy)", base) : fmt::format("{} (copy {})", base, n);
        if (!taken.contains(text::to_lower_unicode(candidate))) copy_name = std::move(candidate);
    }
    if (!copy_name) return fail("no free name for the copy");
    CORVANE_TRY(new_id, insert_report(shared, *copy_name, source.schema, source.definition, now_ms));
    return reload(shared, *new_id);
}

Status delete_compare_report(records::SharedDb& shared, std::int64_t id) {
    auto g = shared.lock();
    CORVANE_TRY(done, g->run("DELETE FROM compare_reports WHERE id = ?1", id));
    if (g->changes() < 1) return fail("report not found");
    return {};
}

}  // namespace corvane::compare
