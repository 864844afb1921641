#include "agents/research/watchlist.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::research {

Result<std::vector<WatchlistEntry>> load_research_watchlist(records::SharedDb& shared) {
    auto g = shared.lock();
    CORVANE_TRY(st, g.db().prepare("SELECT instrument_id, position, added_ms FROM research_watchlist "
                                   "ORDER BY position, added_ms"));
    std::vector<WatchlistEntry> out;
    while (true) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        out.push_back({st->int64(0), st->int64(1), st->int64(2)});
    }
    return out;
}

}  // namespace corvane::research
