#pragma once
// The first rule check of every engine request: halts, the order's own fields, the day's order
// count, the trading sessions and the news blackouts. Pure; needs no terminal snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/risk/blackout.hpp"
#include "engine/risk/limits.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/state/day_state.hpp"
#include "engine/wire/command.hpp"

namespace date {
class time_zone;
}

namespace corvane::risk {

using engine::EngineCommand;

// What the check reads of today's state.
struct TodayFlags {
    std::uint32_t trades_today = 0;
    bool loss_halted = false;
};

// What the check reads of the account state.
struct AccountFlags {
    bool max_loss_halted = false;
    bool weekly_halted = false;
    std::optional<std::int64_t> paused_until_ms;
    std::string pause_reason;
};

// The flags of the engine's records.
TodayFlags today_flags(const engine::TodayState& today);
AccountFlags account_flags(const engine::AccountState& state);

// Nothing, or the first refusal. Times in messages are on the zone's clock (nullptr = the
// computer's zone).
Verdict check_new_order(const EngineCommand& request, const RiskLimits& limits, const TodayFlags& today,
                        const AccountFlags& account, const std::vector<Blackout>& blackouts,
                        std::int64_t now_ms, const date::time_zone* zone = nullptr);

}  // namespace corvane::risk
