#pragma once
// The emergency close record ("flatten" of one account): phases, its stored JSON in
// emergency_close, and starting one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::engine {

class Engine;

enum class EmergencyTrigger { DailyLoss, Challenge };
enum class EmergencyPhase { Requested, Closing, PartiallyClosed, OutcomeUnknown, VerifiedFlat, Resolved };

std::string_view trigger_name(EmergencyTrigger t);   // "daily_loss", "challenge"
std::string_view trigger_label(EmergencyTrigger t);  // "Daily loss limit", "Challenge auto-flatten"
std::string_view trigger_start_code(EmergencyTrigger t);  // "FLATTEN", "CHALLENGE_FLATTEN"
std::string_view phase_name(EmergencyPhase p);
bool phase_running(EmergencyPhase p);

struct OpenPosition {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;
    double lots = 0;
    bool operator==(const OpenPosition&) const = default;
};

struct Emergency {
    std::string account;
    EmergencyTrigger trigger = EmergencyTrigger::DailyLoss;
    std::string key;
    std::string reason;
    EmergencyPhase phase = EmergencyPhase::Requested;
    std::int64_t started_ms = 0;
    std::int64_t updated_ms = 0;
    std::uint32_t attempts = 0;
    std::optional<std::int64_t> next_ms;
    std::optional<std::uint32_t> total;
    std::uint32_t closed = 0;
    std::optional<std::vector<OpenPosition>> remaining;
    std::optional<std::string> last_error;
    bool gave_up = false;
    std::string note;
    bool operator==(const Emergency&) const = default;
};

std::string emergency_json(const Emergency& e);
Result<Emergency> parse_emergency_json(std::string_view text);

// "SELECT state FROM emergency_close WHERE account = ?1"; unparseable JSON is an error.
Result<std::optional<Emergency>> read_emergency(sql::Db& db, const std::string& account);
Status write_emergency(sql::Db& db, const Emergency& e);
// Under the engine database lock; a failure is logged.
void save_emergency(Engine& engine, const Emergency& e);
// A new record when none is running for the account (a running one carries on: nothing).
std::optional<Emergency> start_emergency_close(Engine& engine, const std::string& account,
                                               EmergencyTrigger trigger, const std::string& key,
                                               const std::string& reason);

}  // namespace corvane::engine
