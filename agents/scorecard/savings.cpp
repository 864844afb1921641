#include "agents/scorecard/savings.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

void record_ai_saving(records::SharedDb& db, std::string_view kind, std::int64_t n, std::string_view detail,
                      std::int64_t now_ms) {
    if (n == 0) return;
    auto g = db.lock();
    auto done = g->run("INSERT INTO ai_savings (at_ms, kind, n, detail) VALUES (?1, ?2, ?3, ?4)", now_ms, kind, n,
                       text::truncate_chars(detail, 200));
    if (!done) LOG_DEBUG("corvane_agents::scorecard", "an AI saving could not be recorded: {}", done.error().message);
}

Result<std::int64_t> count_since(records::SharedDb& db, const sql::SqlText& statement, std::int64_t since) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare(statement.str()));
    st->bind_all(since);
    CORVANE_TRY(row, st->step());
    if (!*row) return fail("Query returned no rows");
    return records::row_get_i64(*st, 0);
}

}  // namespace corvane::scorecard
