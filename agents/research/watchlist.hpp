#pragma once
// The research watchlist as stored: the watched instruments in the trader's order.
#include <cstdint>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::research {

struct WatchlistEntry {
    std::int64_t instrument_id = 0;
    std::int64_t position = 0;
    std::int64_t added_ms = 0;
};

// Ordered by position, then by when each was added. Takes the records-database lock itself.
Result<std::vector<WatchlistEntry>> load_research_watchlist(records::SharedDb& db);

}  // namespace corvane::research
