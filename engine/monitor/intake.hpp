#pragma once
// Reply intake: every reply a queued command receives passes through apply_reply before its caller
// sees it. Account figures move the day tracker and the account risk state (daily, weekly and
// maximum-loss halts, pause expiry); position lists settle orders MetaTrader accepted without
// filling them ("placed"), keep the stop-loss protection checks up to date and mark the orders in
// flight that the book already shows; history lists settle placed orders that filled and closed.
//
// Nothing here fails to the caller: database errors are logged (or, where noted, skipped) and the
// next reply tries again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "engine/queue/queue.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::engine {

class Engine;

// Never fails; see the file comment.
void apply_reply(Engine& engine, const Reply& reply);

// Rows whose "TYPE" is exactly "BUY" or "SELL".
std::size_t count_market_rows(const std::vector<FieldMap>& rows);

// A reply read as MetaTrader's list of positions (borrows the reply's rows).
struct PositionsView {
    std::string account;
    const std::vector<FieldMap>* rows = nullptr;
    bool complete = false;  // the rows are the whole list the terminal meant to send
};
// Nothing for a failure, a reply without "ACCOUNT", kinds other than SNAPSHOT and POSITIONS, a
// POSITIONS list of one symbol ("FILTER" not "ALL") or of working orders only ("STATE" "PENDING").
std::optional<PositionsView> positions_view(const Reply& reply);

// One command MetaTrader accepted with a ticket but has not filled yet.
struct PlacedCommand {
    std::optional<double> point;  // of the stored estimate
    std::string id;
    std::string wire;
    std::int64_t ticket = 0;
    std::string account;  // "ACCOUNT" of the stored reply; empty when it gives none
    double lots = 0;      // still to fill: remaining_lots, else the order line's lots, else 0
    std::uint32_t placed_misses = 0;
    std::string source;
    std::optional<StopRepair> stop_repair;
};
// The "placed" rows with a ticket, oldest first.
Result<std::vector<PlacedCommand>> list_placed_commands(sql::Db& db);
Status set_placed_misses(sql::Db& db, std::string_view id, std::uint32_t count);
// Whether the row was still "placed" (and is now "done").
Result<bool> mark_placed_filled(sql::Db& db, std::string_view id, std::int64_t completed_at,
                                double filled_lots, double remaining_lots);
// Re-reads a command and sends it as a command event (nothing when it can't be read).
void publish_command_row(Engine& engine, std::string_view id);

// A row that shows the placed command's position filled: records a protection check when the
// order asked for a stop and the position has none.
void stop_check_of_fill(Engine& engine, const std::string& account, const PlacedCommand& command,
                        const FieldMap& row, std::int64_t now_ms);
// Brings the stored protection checks of the view's account up to date with its rows.
void protection_sync(Engine& engine, const PositionsView& view);

// Text read as a signed 64-bit integer after trimming white space (optional sign, digits only).
std::optional<std::int64_t> read_trimmed_i64(std::string_view text);
// Text read as a decimal number after trimming white space.
std::optional<double> read_trimmed_f64(std::string_view text);

}  // namespace corvane::engine
