#pragma once
// Orders on their way: read back from the order audit log with the risk estimate made when each
// was queued, so the pre-trade checks can count what MetaTrader does not list yet. Also the stored
// form of an estimate, matching orders to the terminal's book, the merge of in-flight orders into
// a snapshot, and the newest entries of the order log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::engine {

class Engine;

struct Estimate {
    std::string account;
    std::optional<double> risk;
    std::optional<double> margin;
    std::optional<double> notional;
    std::string base;
    std::string profit;
    std::string margin_ccy;
    std::string calc;
    std::optional<std::string> cap;
    std::int64_t at_ms = 0;
    std::optional<double> point;
    bool operator==(const Estimate&) const = default;
};

// {"v":1,"account",...,"at_ms"[,"point"]}: absent or non-finite numbers null, "point" left out
// when absent.
std::string estimate_json(const Estimate& e);
// Nothing for text that is not a readable estimate (never a failure of the caller).
std::optional<Estimate> read_estimate(std::string_view text);
// Puts an order's estimate in the engine's map (replacing one under the same id).
void store_estimate(Engine& engine, const std::string& id, Estimate estimate);

enum class InFlightKind { Queued, Placed, Done, Unknown };

struct InFlightOrder {
    std::optional<std::int64_t> ticket;
    std::optional<double> risk;
    std::optional<double> margin;
    std::optional<double> notional;
    std::string id;
    std::string symbol;
    std::string side;
    std::string account;
    std::string base;
    std::string profit;
    std::string margin_ccy;
    std::string calc;
    std::optional<std::string> cap;
    double lots = 0;
    std::int64_t created_at = 0;
    std::uint32_t sl_points = 0;
    InFlightKind kind = InFlightKind::Queued;
};

// The listing's statement (shown with EXPLAIN QUERY PLAN by the benchmark).
extern const char* const kInFlightSql;

// Recent order commands still on their way, in (created_at, id) order. Prunes seen_in_book and old
// in-memory estimates. Errors are "database error: {}".
Result<std::vector<InFlightOrder>> in_flight_orders(Engine& engine);
// Rows of a reply that are open positions (TYPE "BUY"/"SELL", RSTAT absent or not "PENDING").
std::vector<const FieldMap*> book_positions(const std::vector<FieldMap>& rows);
// From position `cursor` on, the id of the next order the book shows (by ticket or by comment
// "qz-{id}" cut to 31 characters); the cursor moves past it.
std::optional<std::string> next_in_book(const std::vector<InFlightOrder>& orders, std::size_t& cursor,
                                        const std::vector<const FieldMap*>& book);

// The in-flight orders whose account is empty or the one orders go to (all when none is known).
Result<std::vector<InFlightOrder>> load_inflight_orders(Engine& engine);

struct MergedSnapshot {
    TerminalSnapshot snapshot;
    std::vector<InFlightOrder> counted;
    std::vector<std::int64_t> limited_live_tickets;
};
// Adds the orders MetaTrader does not list yet to a copy of the snapshot as open positions.
// `limited_live` is the name and tickets of a Limited-live strategy, when the order has one.
MergedSnapshot merge_inflight_orders(const TerminalSnapshot& snapshot,
                                     const std::vector<InFlightOrder>& orders,
                                     const std::optional<std::pair<std::string, std::vector<std::int64_t>>>& limited_live);
std::string inflight_note(const std::vector<InFlightOrder>& counted);

// "SELECT * FROM commands ORDER BY created_at DESC, id DESC LIMIT ?1".
Result<std::vector<CommandRow>> load_recent_commands(Engine& engine, std::uint32_t limit);

}  // namespace corvane::engine
