#pragma once
// The checked entry point of every trade command (Order, Modify, ClosePartial, CloseAll).
//
//   engine_request_checked(engine, command, source, id, stop_repair)
//
// Blocks the calling thread (run it on a worker): a trade command waits for the engine's order lock
// (one checked trade request at a time, in arrival order), passes the risk manager's rule checks,
// asks the terminal for a fresh SNAPSHOT (before an order; before a stop change when a risk cap
// needs it), is checked against it and only then is queued for the Expert Advisor. The lock is
// held until the outcome is known.
//
// Outcomes:
//   - the Expert Advisor's Reply (OK or ERR) when the command was sent;
//   - Error{code "EA_OFFLINE", "EA is offline"} when no Expert Advisor polls (nothing recorded);
//   - a refusal: Error{code = the reason code, message "blocked by risk manager: {CODE}: {message}"};
//     the command is stored in trading.db's `commands` as one "blocked" row whose ack is
//     "{CODE}: {message}", and announced as a command event;
//   - Error{code "DATABASE", "database error: ..."} when the blackouts, today's state or the blocked
//     row cannot be read or written;
//   - the queue's own errors (expired, no ACK, account changed; see engine/queue/queue.hpp).
// Query kinds are not checked: they are refused with EA_OFFLINE when no Expert Advisor polls,
// otherwise queued as they are.
//
// Callers that choose their own command id (order commands, the desk's approvals, price-alert
// actions) pass it; a stop-repair flag tells the stop check of the filled order who approved it.
// After an OK reply to an Order: today's challenge day is marked traded and, when the order asked
// for a stop and was not merely placed, the stop-loss protection check of the new position starts.
#include <optional>
#include <string>
#include <string_view>

#include "agents/challenges/challenge.hpp"
#include "core/result/result.hpp"
#include "engine/queue/queue.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::engine {

class Engine;

Outcome engine_request_checked(Engine& engine, const EngineCommand& command, std::string_view source,
                               std::optional<std::string> id = std::nullopt,
                               std::optional<StopRepair> stop_repair = std::nullopt);

// Stores the refused command as a "blocked" row (ack "{CODE}: {message}"), logs and announces it;
// returns the blocked error, or the database error when the row can't be written.
Error record_blocked_command(Engine& engine, const EngineCommand& command, std::string_view source,
                             const Error& refusal, std::optional<std::string> id = std::nullopt);

// Refuses a snapshot whose account is not byte for byte the one orders go to.
std::optional<Error> check_snapshot_account(const Engine& engine, const TerminalSnapshot& snapshot);

// Keeps the order's in-flight estimate (risk, margin, notional at the snapshot) under its id; only
// for Order commands.
void record_estimate(Engine& engine, const std::string& id, const EngineCommand& command,
                     const TerminalSnapshot& snapshot, std::optional<std::string> cap = std::nullopt);

// Replaces the engine's tracked challenge (none to stop tracking).
void engine_set_challenge(Engine& engine, std::optional<risk::Challenge> challenge);

}  // namespace corvane::engine
