#pragma once
// Bringing the journal up to date with MetaTrader at once: one closed-trade history sync, then the
// follow-ups every sync shares (the loss-streak pause, the review findings of the new trades, the
// reconciliation of orders whose outcome is unknown), and the two process-wide values that record
// how the last sync went.
//
// Syncs are single-flight: a caller that arrives while one runs waits for that run's outcome
// instead of sending the terminal the same requests again.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/performance/trades.hpp"
#include "agents/strategies/intents.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane {
class Clock;
}
namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// ---- the last sync ----------------------------------------------------------------------------

struct LastSync {
    std::optional<std::int64_t> ms;     // when the last sync succeeded
    std::optional<std::string> error;   // the sentence of the last failed sync
    bool operator==(const LastSync&) const = default;
};
LastSync last_journal_sync();
void note_journal_sync_success(std::int64_t now_ms);
void note_journal_sync_failure(std::string sentence);

// ---- the loss streak ---------------------------------------------------------------------------

inline constexpr std::int64_t kStreakLookbackMs = 1'209'600'000;  // 14 days
inline constexpr std::uint32_t kStreakTradesMax = 500;
inline constexpr std::string_view kStreakMarker = "losing trades in a row";

struct LossStreak {
    std::uint32_t count = 0;
    std::optional<std::int64_t> last_loss_seen_ms;  // seen_ms of the newest counted loss
    bool operator==(const LossStreak&) const = default;
};
// Trades first seen within 14 days, newest close first (ties by the higher id): losses count until
// the first trade that did not lose; a scratch (R known and above -0.1) is passed over.
LossStreak loss_streak(std::span<const performance::TradeRow> trades, std::int64_t now_ms);

struct StreakPause {
    std::int64_t until_ms = 0;
    std::string reason;  // "{n} losing trades in a row ({h} h pause)"
    bool operator==(const StreakPause&) const = default;
};
// 24 h after the newest counted loss for 4 or 5 losses, 72 h for 6 or more; none when that is not
// later than now.
std::optional<StreakPause> streak_pause(const LossStreak& streak, std::int64_t now_ms);

// What the check does with the pause in force (until, reason):
enum class PauseStep { Keep, Set, Lift };
// Set: to the streak's pause. A pause with the marker is replaced whenever its end differs; a pause
// without it (the trader's, an alert's ...) is only ever replaced by a later end and never lifted.
PauseStep loss_streak_step(const std::optional<StreakPause>& wanted, std::optional<std::int64_t> paused_until_ms,
                           std::string_view pause_reason);

// ---- the follow-ups ----------------------------------------------------------------------------

struct RefreshContext {
    std::shared_ptr<engine::Engine> engine;
    std::shared_ptr<records::SharedDb> history_db;
    std::shared_ptr<Clock> clock;
    std::function<std::int64_t()> desk_magic;  // under the settings lock
    std::function<void(std::string_view name, const Json& payload)> emit;  // unset: no event
    // The zone of the trading sessions' clock ("" for the computer's), for the sessions detector.
    std::string zone;
};

// Sets, keeps or lifts the engine's entry pause by the streak rule; failures are only logged.
void apply_loss_streak_pause(engine::Engine& engine, records::SharedDb& db, std::int64_t now_ms);

// The remembered active account's id and the terminal's open positions ("POSITIONSOPEN|ALL"), or
// none: no account for the engine's login, the terminal unreachable or in error, or a list of
// another account.
std::optional<std::pair<std::int64_t, std::vector<strategies::Candidate>>> terminal_open_positions(
    engine::Engine& engine, records::SharedDb& db);

// Settles the account's unknown orders against the terminal's positions (or links filled ones to
// their strategy entries when none wait); "strategies-changed" when any was settled.
void reconcile_unknown_orders(const RefreshContext& ctx);

// The review findings of trades a sync just recorded (the sessions from the engine's risk limits).
void run_review_findings(const RefreshContext& ctx, const std::vector<performance::TradeRow>& trades);

// One sync and its follow-ups: the number of trades recorded for the first time, or the sync's
// sentence (kept as the last sync error).
Result<std::int64_t> journal_refresh(const RefreshContext& ctx);

}  // namespace corvane::journal
