#pragma once
// Usage measurement on the trader's own computer: the configuration ("activation.config" in
// app_kv), the fixed event catalogue with its property check, and the `usage_events` store.
//
// Measurement is off until the trader turns it on; while it is off recording stores and changes
// nothing. Features record through record_pilot_measurement, which never fails: their own work
// never depends on the measurement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class Clock;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::activation {

// ---------------------------------------------------------------------------------------------
// Configuration

struct Period {
    std::int64_t start_ms = 0;
    std::optional<std::int64_t> end_ms;  // none while the period is open
    bool operator==(const Period&) const = default;
};

struct ActivationConfig {
    bool enabled = false;
    bool test = false;
    std::optional<std::string> install_id;
    std::uint32_t attempt = 0;
    bool demo = false;
    std::vector<Period> periods;  // oldest first
    bool operator==(const ActivationConfig&) const = default;
};

inline constexpr std::string_view kConfigKey = "activation.config";
inline constexpr std::int64_t kMaxRows = 50000;
inline constexpr std::int64_t kMaxAgeMs = 34'560'000'000;  // 400 days

// {"enabled","test","install_id","attempt","demo","periods":[{"start_ms","end_ms"}]}
std::string activation_config_json(const ActivationConfig& config);
// Never fails: a missing key takes its default; wrong types, repeated keys or bad JSON give all
// defaults.
ActivationConfig parse_activation_config(std::string_view text);
// On a connection the caller holds. A failed read gives the defaults.
ActivationConfig load_activation_config(sql::Db& db);
ActivationConfig load_activation_config(records::SharedDb& shared);
Status save_activation_config(sql::Db& db, const ActivationConfig& config);

// ---------------------------------------------------------------------------------------------
// Catalogue

// The event names in catalogue order (the position is the event's index).
enum class UsageName : std::uint8_t {
    MeasurementStarted,
    AppOpened,
    OnboardingPathSelected,
    OnboardingResumed,
    OnboardingSkipped,
    OnboardingDismissed,
    StepStarted,
    StepCompleted,
    StepFailed,
    MtConnectionVerified,
    RiskReviewAcknowledged,
    FirstPlanSaved,
    ImportCommitted,
    TradeReviewSaved,
    ResearchItemSaved,
    PhonePaired,
    WorkflowUsed,
    RadarSetupSaved,
    RadarScanOk,
    RadarCandidateReviewed,
    RadarCandidatePlanned,
    RadarCandidateDismissed,
    RadarCandidateWatched,
    RadarPhoneDetailViewed,
    RadarPhonePreviewConflict,
    RadarPhoneUnknownReconciled,
    RadarMonitoringPaused,
    RadarNotificationsPaused,
    RadarUsed,
    ResearchRadarSetupSaved,
    ResearchRadarScanOk,
    ResearchRadarCandidateReviewed,
    ResearchRadarThesisLinked,
    EarningsContextViewed,
    EarningsCalendarUsed,
    EarningsReminderEnabled,
    EarningsFilterUsed,
    EarningsChangeReviewed,
    PracticeSessionStarted,
    PracticeSessionCompleted,
    PracticeSessionResumed,
    PracticeSessionRepeated,
};
inline constexpr std::size_t kEventCount = 42;

std::string_view usage_name_text(UsageName name);
// Exact, case-sensitive match against the 42 names.
std::optional<std::size_t> event_catalogue_entry(std::string_view name);

// An event a feature wants recorded: the text properties in the catalogue's order (an optional one
// left "" when absent), the boolean of "measurement_started", and the record id its key names (the
// batch, trade, instrument, thesis, candidate, setup or session id). The values are checked against
// the catalogue before anything is stored.
struct UsageEvent {
    UsageName name = UsageName::AppOpened;
    std::vector<std::string> values;
    bool returning = false;
    std::int64_t id = 0;
};

UsageEvent usage_event(UsageName name, std::vector<std::string> values = {}, std::int64_t id = 0);
// The events this program's journal and import record.
UsageEvent step_failed_event(std::string_view step, std::string_view code);
UsageEvent import_committed_event(std::string_view format, std::int64_t batch_id);
UsageEvent trade_review_saved_event(std::string_view kind, std::int64_t trade_id);
UsageEvent workflow_used_event(std::string_view path);

// The catalogue index, or the first failing check's sentence: `unknown event "{}"`, "{}: properties
// must be an object", "{}: properties too long", `{}: unknown property "{}"`, `{}: missing property
// "{}"`, `{}: "{}" isn't one of its allowed values`.
Result<std::size_t> check_event_props(std::string_view name, const Json& props);

struct BuiltEvent {
    std::size_t index = 0;
    Json props;  // an object
    std::string dedup_key;
};
BuiltEvent build_usage_event(const UsageEvent& event, std::string_view day, std::uint32_t attempt, std::int64_t at_ms);

// ---------------------------------------------------------------------------------------------
// Recording

struct EventContext {
    std::string day;  // local date "%Y-%m-%d"
    std::string app_version;
    std::int64_t at_ms = 0;
};
// The local date of at_ms, and the application's registered version.
EventContext event_context_at(std::int64_t at_ms);
EventContext event_context_now(const Clock& clock);

// Stores one event while measurement is on: true when a row was stored, false when measurement is
// off or the event's key is stored already; otherwise the database error's text or the check's
// sentence. Runs under one hold of the lock.
Result<bool> record_usage_event(sql::Db& db, const UsageEvent& event, const EventContext& context);
Result<bool> record_usage_event(records::SharedDb& shared, const UsageEvent& event, const EventContext& context);

// The entry point every feature calls: never fails; a refusal is one debug line
// "pilot measurement: not recorded: {}".
void record_pilot_measurement(records::SharedDb& shared, const Clock& clock, const UsageEvent& event);

}  // namespace corvane::activation
