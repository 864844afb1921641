#pragma once
// The one path from a decided proposal to MetaTrader: claim it, send the matching engine request
// (a close, a stop/target change, or an open order through the engine's checked order path), write
// the outcome, the fill and its slippage, and start trade management for a filled open. Blocks on
// the terminal (run it on a worker). The records database is locked per statement, never across an
// engine wait.
#include <cstdint>
#include <optional>
#include <string_view>

#include "agents/desk/proposal.hpp"
#include "core/result/result.hpp"
#include "core/settings/sections.hpp"
#include "engine/queue/queue.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::desk {

// The engine's stop-repair flag for an open: who approved it (the trader or the phone approving the
// lead's idea, or a code desk's or rule's idea); none for auto mode and other deciders.
std::optional<engine::StopRepair> approval_class(std::string_view decider, const Proposal& p);

// `decider` is "user", "phone" or "auto". Gives the proposal as stored afterwards; a failed order is
// no error (status "failed", the reason in `result`). Errors: "proposal is no longer pending
// (expired or already decided)", "proposal not found", or the database's text when the outcome
// could not be written.
Result<Proposal> execute_proposal(records::SharedDb& db, engine::Engine& engine, const settings::DeskSettings& desk,
                                  std::int64_t id, std::string_view decider);

// The initial stop of a filled open: the fill moved by the stop distance away from the trade,
// rounded to the symbol's digits (from its point, 0..10).
double initial_stop_price(bool buy, double fill_price, std::int64_t sl_points, double point);

}  // namespace corvane::desk
