#pragma once
// What MetaTrader offers for one symbol at the moment a trade idea is made: the entry price a buy
// or a sell would get, the spread and the broker's clock (each good quote also measures the broker
// clock's offset again), stored on the proposal; and the widest stop with which the smallest lot
// still risks no more than a share of equity.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/wire/snapshot.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

struct EntryQuote {
    std::optional<std::int64_t> broker_time_s;
    double price = 0;   // ask for a buy, bid otherwise
    double spread = 0;  // ask - bid
    bool offset_measured = false;
    bool operator==(const EntryQuote&) const = default;
};

// The fields of one QUOTE reply (none when the request failed or MetaTrader answered ERR).
struct QuoteFields {
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<std::string> time;  // the broker's "%Y.%m.%d %H:%M:%S"
};

// The quote read: none for a missing or unusable bid or ask, a bid of 0 or less, or an ask below
// the bid. The offset (whole half hours, at most 14 h, the quote within 5 minutes of it) is
// stored through `store_offset`; otherwise the stored one (`stored_offset`) or the quote's time
// gives the broker time.
std::optional<EntryQuote> entry_quote_from(const QuoteFields& fields, std::string_view side, std::int64_t now_s,
                                           const std::function<std::optional<std::int64_t>()>& stored_offset,
                                           const std::function<void(std::int64_t)>& store_offset);

// One QUOTE (source "scorecard") for the trimmed, upper-cased symbol.
std::optional<EntryQuote> quote_and_measure_offset(engine::Engine& engine, records::SharedDb& db,
                                                   std::string_view symbol, std::string_view side, std::int64_t now_ms);
// The quote's price, spread and broker time written on the proposal; nothing without a quote.
void record_entry_snapshot(records::SharedDb& db, engine::Engine& engine, std::int64_t proposal_id,
                           std::string_view symbol, std::string_view side, std::int64_t now_ms);

// The stop room of a snapshot: N = floor(equity × risk% ÷ (money per point of the minimum lot) ÷
// (1 + buffer)), then the largest of N, N-1, N-2, N-3 that sizing accepts, else N - 4.
std::optional<std::uint32_t> stop_room(double equity, const engine::SymbolSpec& spec, double risk_pct,
                                       double slippage_buffer_pct);
// One SNAPSHOT (source "lead") and the stop room at the engine's slippage buffer.
std::optional<std::uint32_t> max_stop_points_for_min_lot(engine::Engine& engine, std::string_view symbol,
                                                         double risk_pct);

}  // namespace corvane::app
