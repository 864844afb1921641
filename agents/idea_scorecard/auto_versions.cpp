#include "agents/idea_scorecard/auto_versions.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::idea_scorecard {

Result<DeskAutoVersion> read_desk_auto_version(const sql::Stmt& row) {
    DeskAutoVersion v;
    CORVANE_TRY(config, records::row_get_string(row, 3));
    CORVANE_TRY_ASSIGN(v.id, records::row_get_i64(row, 0));
    CORVANE_TRY_ASSIGN(v.key, records::row_get_string(row, 1));
    CORVANE_TRY_ASSIGN(v.version, records::row_get_i64(row, 2));
    auto parsed = parse_json(*config);
    v.config = parsed ? std::move(*parsed) : Json();
    CORVANE_TRY_ASSIGN(v.created_ms, records::row_get_i64(row, 4));
    CORVANE_TRY_ASSIGN(v.last_seen_ms, records::row_get_i64(row, 5));
    return v;
}

Result<std::vector<DeskAutoVersion>> collect_desk_auto_versions(sql::Stmt& st) {
    std::vector<DeskAutoVersion> out;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) return out;
        CORVANE_TRY(v, read_desk_auto_version(st));
        out.push_back(std::move(*v));
    }
}

std::vector<std::pair<std::int64_t, market::Bar>> bars_in_window(std::vector<market::Bar> bars, std::int64_t from_s,
                                                                 std::int64_t to_s) {
    std::vector<std::pair<std::int64_t, market::Bar>> out;
    for (auto& b : bars) {
        auto t = market::parse_mt_time(b.time);
        if (t && from_s <= *t && *t <= to_s) out.emplace_back(*t, std::move(b));
    }
    return out;
}

}  // namespace corvane::idea_scorecard
