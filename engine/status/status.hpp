#pragma once
// The engine status: the link to MetaTrader (online, last seen, instances, binding, refusals),
// the queue and the account's risk records, computed on demand. Also binding the engine to an
// account, the instance listing and the event subscription.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/events/events.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/emergency.hpp"
#include "engine/state/protection.hpp"

namespace corvane::engine {

class Engine;

struct EaInstance {
    std::string chart;
    std::optional<std::string> version;
    std::uint64_t seen_ms_ago = 0;
    std::string account;
    std::string platform;
    bool active = false;
    bool operator==(const EaInstance&) const = default;
};

struct EaRefusedView {
    std::string account;
    std::string platform;
    std::string chart;
    bool empty_key = false;
    bool outdated = false;
    std::optional<std::string> link;
    std::uint64_t seen_ms_ago = 0;
};

struct EngineStatus {
    bool ea_online = false;
    std::optional<std::uint64_t> last_seen_ms_ago;
    std::optional<std::string> account;
    std::uint64_t queued = 0;
    settings::RiskLimits limits;
    std::optional<TodayState> day;
    AccountState risk;
    std::vector<EaInstance> ea_instances;
    std::optional<std::string> account_locked;
    std::vector<std::string> other_accounts;
    std::optional<EaRefusedView> ea_refused;
    // The tracked challenge's overview (null when none is tracked).
    std::optional<std::string> challenge_json;
    std::optional<Emergency> emergency;
    std::vector<ProtectionCheck> protection;
};

EngineStatus engine_status(Engine& engine);
// The status keys in order: ea_online, last_seen_ms_ago, account, queued, limits, day, risk,
// ea_instances, account_locked, other_accounts, ea_refused, challenge, emergency, protection.
// `extra` members (already JSON text, in order) are appended (the bridge's own keys).
std::string engine_status_json(const EngineStatus& status,
                               const std::vector<std::pair<std::string, std::string>>& extra = {});

// Binds (trimmed, non-empty) or unbinds the engine; a heartbeat of another account is forgotten.
void engine_set_account(Engine& engine, std::optional<std::string> account, bool explicit_set = true);
// Prunes instances 60 s old or more and lists the rest: active first, then by account and chart.
std::vector<EaInstance> list_ea_instances(Engine& engine);
// The symbol part (before the last "-") of the chart of the first active instance.
std::optional<std::string> active_chart_symbol(Engine& engine);
EventReceiver subscribe_engine_events(Engine& engine);

}  // namespace corvane::engine
