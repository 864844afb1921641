#pragma once
// The proposal outcome scoring run: replays the stored M15 bars that followed each open proposal
// without an outcome, decides stop, target or time-out with the paper walk, and records the result
// in R in `proposal_outcomes`. MetaTrader is reached through the links: a bar refresh per symbol
// and at most one QUOTE per run for the broker clock's offset.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}
namespace corvane::engine {
class Engine;
}

namespace corvane::scorecard_app {

struct UnscoredProposal {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    bool is_buy = false;
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    std::optional<double> entry_price;
    std::optional<double> entry_spread;
    std::optional<std::int64_t> entry_bt;
    std::optional<std::string> model;
    std::optional<std::int64_t> hold_hours;
};

Result<UnscoredProposal> read_unscored_proposal(const sql::Stmt& row);

struct ProposalOutcome {
    std::int64_t proposal_id = 0;
    std::string outcome;  // "win", "loss", "timeout" or "nodata"
    double r = 0;
    double entry = 0;
    std::optional<std::int64_t> exit_t;  // with mfe_r and mae_r; all absent for "nodata"
    std::optional<double> mfe_r;
    std::optional<double> mae_r;
};

// INSERT OR REPLACE, stamped with scored_ms.
Status record_proposal_outcome(records::SharedDb& db, const ProposalOutcome& o, std::int64_t scored_ms);

struct ScoringLinks {
    std::function<std::int64_t()> now_ms;
    std::function<bool()> ea_online;
    // Refreshes the stored M15 bars of a symbol (the count of bars wanted); an error is only logged.
    std::function<Status(const std::string& symbol, std::uint64_t count)> sync_bars;
    // The "TIME" value of a QUOTE of the symbol, none when the request or the reply gives none.
    std::function<std::optional<std::string>(const std::string& symbol)> quote_time;
    // Stores an accepted broker offset (seconds).
    std::function<void(std::int64_t offset_s)> store_offset;
};

// The links to a running engine: its online flag, BARS through the bar download (source "tools"),
// QUOTE with the source "scorecard", the offset kept with set_broker_offset.
ScoringLinks engine_scoring_links(std::shared_ptr<engine::Engine> engine, std::shared_ptr<records::SharedDb> db,
                                  std::function<std::int64_t()> now_ms);

// The broker offset measured from a quote time T (ms) read at computer time N (ms): the nearest
// half hour of the difference, accepted within 14 hours and 300 s of the measurement.
std::optional<std::int64_t> offset_from_quote(std::int64_t quote_ms, std::int64_t now_ms);

// The number of proposals scored ("nodata" rows are written but not counted), or the first
// database error (rows written before it stay).
Result<std::uint64_t> score_proposal_outcomes(records::SharedDb& db, const ScoringLinks& links);

}  // namespace corvane::scorecard_app
