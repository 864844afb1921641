#pragma once
// Small records of the broker clock measurement and the idea scorecard: the broker clock's offset,
// the outcome of a scored proposal, and the rows of proposals still waiting for one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

// Remembers the broker clock's offset (seconds) in "broker_offset_s", and on the active trading
// account when the terminal is logged into it (`engine_login`: the account the engine last
// registered). Database errors leave the measurement unstored.
void set_broker_offset(records::SharedDb& db, const std::optional<std::string>& engine_login, std::int64_t offset_s,
                       std::int64_t now_ms);

struct Excursion {
    double mfe_r = 0;
    double mae_r = 0;
    std::int64_t exit_t = 0;  // broker time, seconds
};
// Stores (or replaces) the outcome of one proposal: "win", "loss", "timeout" or "nodata". An r or
// entry that is not a finite number is refused (the caller records "nodata" with zeros instead).
Status record_proposal_outcome(records::SharedDb& db, std::int64_t proposal_id, std::string_view outcome, double r,
                               double entry, const std::optional<Excursion>& excursion, std::int64_t now_ms);

struct PendingProposal {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    bool buy = false;
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    std::optional<double> entry_price;
    std::optional<double> entry_spread;
    std::optional<std::int64_t> entry_bt;
    std::optional<std::string> model;
    std::optional<std::int64_t> hold_hours;
    bool operator==(const PendingProposal&) const = default;
};
// The next row of the scorecard's query (columns id, created_at, symbol, side, sl_points,
// tp_points, entry_price, entry_spread, entry_bt, model, hold_hours); none at the end. A column
// that can't be read is the error.
Result<std::optional<PendingProposal>> read_pending_proposal(sql::Stmt& rows);

}  // namespace corvane::market
