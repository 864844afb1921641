#pragma once
// The emergency close of an account ("flatten"): one step per risk monitor tick advances the
// account's Emergency record (engine/state/emergency.hpp) by at most one piece of work: close
// everything, close the tickets still open one by one, or read MetaTrader's list of open positions
// to verify. Commands go out through engine_send (no risk check can stop a close), under the
// engine's order lock; alerts are published as risk events after the record is saved.
//
//   requested -> closing -> partially_closed / outcome_unknown -> ... -> verified_flat
//   any phase -> resolved (the trader's acknowledgement)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "engine/state/emergency.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::engine {

class Engine;

// One alert of a step: code and message, published in the order raised.
struct EmergencyAlert {
    std::string code;
    std::string message;
    bool operator==(const EmergencyAlert&) const = default;
};

// Timing of the procedure (ms).
inline constexpr std::int64_t kCloseSettleMs = 30'000;      // a record left in closing is verified
inline constexpr std::int64_t kUnconfirmedRecheckMs = 30'000;
inline constexpr std::int64_t kUnreadableRecheckMs = 15'000;
inline constexpr std::int64_t kGaveUpRecheckMs = 60'000;
inline constexpr std::uint32_t kMaxCloseAttempts = 4;
// Retry delay after a list that still shows positions, for the attempts made so far.
std::int64_t emergency_retry_delay_ms(std::uint32_t attempts);

// The account the engine works for: the bound account, else the last heartbeat's.
std::optional<std::string> engine_current_account(const Engine& engine);

// One emergency-close step. `started` is the record a start in the same tick returned; without
// it the step reads the account's stored record. Skipped when the emergency lock is busy.
// Blocks on the Expert Advisor's replies: run it on a worker thread (the risk monitor's task).
void emergency_close_step(Engine& engine, std::optional<Emergency> started = std::nullopt);

// Reads MetaTrader's list of open positions and moves the record according to it.
void check_emergency_positions(Engine& engine, Emergency& e, std::vector<EmergencyAlert>& alerts);
// Takes the close-everything command's reply into the record (total, last_error).
void apply_close_all_reply(Emergency& e, const Reply& reply);
// outcome_unknown with a re-check in 30 s; returns the EMERGENCY_UNKNOWN alert.
EmergencyAlert mark_close_unconfirmed(Emergency& e, std::string_view error, std::int64_t now_ms);

// A count field: trimmed, one optional "+", decimal digits only, within 32 bits.
std::optional<std::uint32_t> reply_count(const FieldMap& fields, std::string_view key);
// "1 position" / "{} positions".
std::string counted_positions(std::uint64_t n);

// The trader's acknowledgement of the current account's emergency close: any phase but
// verified_flat/resolved becomes resolved. Waits for the emergency lock. True when a record was
// found and written back, false when the account has none (or no account is known); a write
// failure is the database error.
Result<bool> acknowledge_emergency_close(Engine& engine);

}  // namespace corvane::engine
