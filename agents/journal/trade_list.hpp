#pragma once
// Reads and small computations over closed trades that the journal screens, the desk, the reviews
// and the reports share: trades by ticket, the current run of losing trades, and paging and
// splitting of trade lists. None of them fails: a failed read gives an empty list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "agents/performance/trades.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// Active trades whose ticket (ext_id) is one of the tickets, newest close first, no row limit. The
// tickets are bound as one JSON array; an empty list reads nothing.
std::vector<performance::TradeRow> trades_by_ext_ids(records::SharedDb& shared, const std::vector<std::int64_t>& tickets);

struct LosingRun {
    std::int32_t count = 0;
    std::optional<std::int64_t> last_loss_seen_ms;
    bool operator==(const LosingRun&) const = default;
};
// Among the trades seen at most window_ms before now, newest close first (ties by the higher id):
// the losses in a row up to the first trade that did not lose. A loss smaller than 0.1R (its R known)
// is passed over without ending the run.
LosingRun losing_run(const std::vector<performance::TradeRow>& trades, std::int64_t now_ms, std::int64_t window_ms);

// The trades from position offset on, at most limit of them; past the end (or a limit of 0) none.
std::vector<performance::TradeRow> trade_page(const std::vector<performance::TradeRow>& trades, std::size_t offset,
                                              std::size_t limit);

// A trade with the class the caller sorted it into.
struct ClassedTrade {
    performance::TradeRow trade;
    std::uint8_t cls = 0;
};
// The trades of one class, in order.
std::vector<performance::TradeRow> trades_in_class(std::span<const ClassedTrade> trades, std::uint8_t cls);

}  // namespace corvane::journal
