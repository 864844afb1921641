#pragma once
// Risk across open trades: the money lost if every open position ran to its current stop, as the
// terminal measured it, and how that stop risk falls on single currencies, long or short. A change
// (a new order, a wider stop) is judged by comparing the book before and after it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/risk/limits.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/risk/snapshot_types.hpp"
#include "engine/wire/command.hpp"

namespace corvane::risk {

struct Attribution {
    enum class Kind { Pair, Outside, Unplaceable };
    Kind kind = Kind::Unplaceable;
    std::string base;   // Pair: base currency
    std::string quote;  // Pair: quote (profit) currency
    std::string text;   // Outside: "{kind}, outside the currency model"; Unplaceable: the reason
};

enum class EntryKind { Position, NewOrder };
enum class RowSide { None, Buy, Sell };

struct BookEntry {
    EntryKind kind = EntryKind::Position;
    std::optional<std::int64_t> ticket;
    std::string symbol;
    std::string side_label;  // the new order's "BUY" or "SELL"
    std::string type;        // the position type as the terminal reported it; the new order's side
    RowSide side = RowSide::None;
    double volume = 0;
    bool measured = false;
    double risk = 0;
    std::optional<std::string> reason;
    Attribution attribution;
};

struct PendingEntry {
    std::optional<std::int64_t> ticket;
    std::string symbol;
    std::string type;
};

struct RiskBucket {
    std::string currency;
    std::string direction;  // "long" or "short"
    double amount = 0;
    std::optional<double> pct;
};

struct BookRisk {
    std::string account;
    double equity = 0;
    std::optional<std::uint64_t> snap_time;
    std::int64_t measured_at_ms = 0;
    bool risk_capable = false;
    std::optional<std::string> incomplete;
    std::vector<BookEntry> positions;
    std::vector<PendingEntry> pending;
    // Derived by finalize_book.
    double total_risk = 0;
    bool total_known = false;
    std::optional<double> total_pct;
    std::map<std::string, double> long_alloc;
    std::map<std::string, double> short_alloc;
    std::vector<RiskBucket> buckets;
    std::vector<std::size_t> unmeasured;   // indexes into positions
    std::vector<std::size_t> outside;
    std::vector<std::size_t> unplaceable;
};

// The 54 currency codes of the model.
bool is_known_currency(std::string_view code);
Attribution value_instrument(std::string_view base, std::string_view profit, std::string_view mode);
// Why an entry with this status is not measured ("has no stop", ...); Ok gives nothing.
std::optional<std::string> status_reason(RiskStatus status);

void finalize_book(BookRisk& book);
BookRisk measure_book_risk(const TerminalSnapshot& snapshot, std::int64_t now_ms);
BookRisk add_order_to_book(const BookRisk& book, const TerminalSnapshot& snapshot, engine::Side side, double lots);
// The before-book with the ticket's entry measured at the new stop (status Ok with a figure), or
// unmeasured with the status reason followed by " at the new stop".
BookRisk stop_change_book(const BookRisk& before, std::int64_t ticket, RiskStatus status,
                          std::optional<double> new_risk);

// "BUY 0.10 EURUSD", "moving the stop of ticket #7 to 1.08", ...
std::string command_label(const engine::EngineCommand& command);

Verdict check_open_and_currency_risk(const BookRisk& before, const BookRisk& after, const RiskLimits& limits,
                                     std::string_view label);

}  // namespace corvane::risk
