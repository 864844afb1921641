#pragma once
// The journal screen's two reads over the trade filter and the statistics: the trades a quick-filter
// word picks since a cutoff, and the statistics of the report scope's trades since a cutoff.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/journal/stats.hpp"
#include "agents/trading_day/records.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// The active trades closed at or after cutoff_ms that the word's filter selects (see quick_filter),
// every account, newest first, at most limit (none for 0), with their journal state. A failed
// selection gives [].
std::vector<trading_day::JournalTrade> journal_trades_by_word(records::SharedDb& shared, std::int64_t cutoff_ms,
                                                              std::size_t limit, std::string_view word);

// The statistics of the newest `limit` active trades closed at or after cutoff_ms in the scope's
// accounts (every account for the whole scope).
JournalStats journal_stats_for_scope(records::SharedDb& shared, const accounts::AccountScope& scope,
                                     std::int64_t cutoff_ms, std::int32_t limit);

}  // namespace corvane::journal
