#pragma once
// Closed-trade rows with their journal state: each trade with its journal summary, the playbook
// version it is linked to and its strategy attribution, in the caller's order; and the trade row's
// answer form.
#include <vector>

#include "agents/performance/trades.hpp"
#include "agents/trading_day/records.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// One JournalTrade per row, same length, same order. The summaries, playbook links and strategy
// links are each read once for the whole list (the lock taken per read, never across two); a trade
// without a summary carries the empty one. When the strategy tables cannot be read, a warning is
// logged and every trade reads as "not_recorded". Never fails.
std::vector<trading_day::JournalTrade> load_journal_trades(records::SharedDb& shared,
                                                           std::vector<performance::TradeRow> rows);

// The trade row: the trade's 21 keys, then "journal", "playbook" (null when unlinked) and "approach".
void write_trade_row(JsonWriter& w, const trading_day::JournalTrade& trade);
// "[...]" of trade rows in the order given.
void write_trade_rows(JsonWriter& w, const std::vector<trading_day::JournalTrade>& trades);

}  // namespace corvane::journal
