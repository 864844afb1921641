#include "agents/lifecycle/criteria.hpp"

#include <array>
#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::json_io {
template <>
struct RecordDef<lifecycle::Criteria> {
    static constexpr std::string_view name = "Criteria";
    static std::span<const FieldDef<lifecycle::Criteria>> fields() {
        using C = lifecycle::Criteria;
        static const std::array<FieldDef<C>, 7> f{
            CORVANE_FIELD(C, min_trades), CORVANE_FIELD(C, min_days), CORVANE_FIELD(C, max_dd),
            CORVANE_FIELD(C, band_lo),    CORVANE_FIELD(C, band_hi),  CORVANE_FIELD(C, auto_suspend),
            CORVANE_FIELD(C, note),
        };
        return f;
    }
    static lifecycle::Criteria defaults() { return {}; }
};
template <>
struct RecordDef<lifecycle::HoldoutNote> {
    static constexpr std::string_view name = "HoldoutNote";
    static std::span<const FieldDef<lifecycle::HoldoutNote>> fields() {
        using H = lifecycle::HoldoutNote;
        static const std::array<FieldDef<H>, 3> f{
            CORVANE_FIELD(H, seen),
            CORVANE_FIELD(H, first_viewed_ms),
            CORVANE_FIELD(H, detail),
        };
        return f;
    }
    static lifecycle::HoldoutNote defaults() { return {}; }
};
}  // namespace corvane::json_io

namespace corvane::lifecycle {

namespace {
constexpr std::string_view kListSql =
    "SELECT id, key, criteria, holdout, created_ms FROM strategy_criteria WHERE key = ?1 ORDER BY id DESC";
}

Result<Criteria> read_criteria(std::string_view text) { return json_io::read_text<Criteria>(text); }
Result<HoldoutNote> read_holdout_note(std::string_view text) { return json_io::read_text<HoldoutNote>(text); }
std::string write_criteria(const Criteria& c) { return json_io::write_text(c, false, NumberForm::Stored); }
std::string write_holdout_note(const HoldoutNote& h) { return json_io::write_text(h, false, NumberForm::Stored); }

Status check_criteria(const Criteria& c) {
    if (c.min_trades > 100000 || c.min_days > 3650) return fail("the minimum trades or days are too large");
    if (!std::isfinite(c.max_dd) || c.max_dd < 0) return fail("the drawdown limit must be 0 (off) or more");
    if (c.band_lo && c.band_hi && !(*c.band_lo <= *c.band_hi)) return fail("the band's low end must be below its high end");
    if ((c.band_lo && !std::isfinite(*c.band_lo)) || (c.band_hi && !std::isfinite(*c.band_hi)))
        return fail("the band must be numbers");
    if (c.min_trades == 0 && c.min_days == 0 && c.max_dd == 0 && !c.band_lo && !c.band_hi)
        return fail("set at least one criterion");
    if (c.auto_suspend && c.max_dd == 0 && !c.band_lo)
        return fail("automatic suspension needs a drawdown limit or the band's low end to watch");
    return {};
}

Result<CriteriaRow> criteria_row_from_sql(const sql::Stmt& row) {
    CriteriaRow r;
    CORVANE_TRY_ASSIGN(r.id, records::row_get_i64(row, 0));
    CORVANE_TRY_ASSIGN(r.key, records::row_get_string(row, 1));
    CORVANE_TRY(criteria, records::row_get_string(row, 2));
    CORVANE_TRY(holdout, records::row_get_string(row, 3));
    CORVANE_TRY_ASSIGN(r.created_ms, records::row_get_i64(row, 4));
    if (auto c = read_criteria(*criteria)) r.criteria = std::move(*c);
    if (auto h = read_holdout_note(*holdout)) r.holdout = std::move(*h);
    return r;
}

Result<std::vector<CriteriaRow>> list_strategy_criteria(sql::Db& db, std::string_view key) {
    CORVANE_TRY(lent, db.lease(kListSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, key);
    std::vector<CriteriaRow> out;
    for (;;) {
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        CORVANE_TRY(row, criteria_row_from_sql(st));
        out.push_back(std::move(*row));
    }
    return out;
}

Result<std::optional<CriteriaRow>> newest_criteria(sql::Db& db, std::string_view key) {
    CORVANE_TRY(rows, list_strategy_criteria(db, key));
    if (rows->empty()) return std::optional<CriteriaRow>{};
    return std::optional<CriteriaRow>{std::move(rows->front())};
}

void write_criteria_row(JsonWriter& w, const CriteriaRow& row) {
    w.begin_object()
        .field("id", row.id)
        .field("key", row.key)
        .key("criteria")
        .raw(write_criteria(row.criteria))
        .key("holdout")
        .raw(write_holdout_note(row.holdout))
        .field("created_ms", row.created_ms)
        .end_object();
}

std::string criteria_rows_json(const std::vector<CriteriaRow>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) write_criteria_row(w, r);
    w.end_array();
    return w.take();
}

}  // namespace corvane::lifecycle
