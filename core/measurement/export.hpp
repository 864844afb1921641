#pragma once
// The usage-measurement export document ("Corvane-pilot-measurement-*.json") and its summary
// record: every member in its order, the pretty text form of the document and the compact form of
// a summary, and the structural checks of reading a document back. The event catalogue
// (check_usage_event) and the summary's computation (summarize_exports) belong to the usage
// measurement module, which fills these records.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::measurement {

inline constexpr std::string_view kExportFormat = "corvane-pilot-measurement";
inline constexpr std::int64_t kSchemaVersion = 1;
inline constexpr std::uint64_t kMaxExportBytes = 26'214'400;

struct Period {
    std::int64_t start_ms = 0;
    std::optional<std::int64_t> end_ms;  // none while the span is open
    bool operator==(const Period&) const = default;
};

struct Install {
    std::string id;
    bool test = false;
    std::string app_version;
    std::int32_t utc_offset_min = 0;
    std::vector<Period> periods;
    bool operator==(const Install&) const = default;
};

struct ExportEvent {
    std::int64_t seq = 0;
    std::string name;
    Json props;  // always an object in an export
    std::int64_t at_ms = 0;
    std::string app_version;
    bool demo = false;
    bool operator==(const ExportEvent&) const = default;
};

struct StageCount {
    std::string step;
    std::uint64_t completed = 0;
    bool operator==(const StageCount&) const = default;
};

struct Elapsed {
    std::uint64_t n = 0;
    std::optional<std::int64_t> median_ms;
    std::optional<std::int64_t> min_ms;
    std::optional<std::int64_t> max_ms;
    bool operator==(const Elapsed&) const = default;
};

struct DropOff {
    std::optional<std::string> step;
    std::uint64_t installs = 0;
    bool operator==(const DropOff&) const = default;
};

struct Repeat {
    std::uint64_t reached = 0;
    std::uint64_t returned = 0;
    std::optional<double> median_days;
    bool operator==(const Repeat&) const = default;
};

struct Retention {
    std::uint64_t reached = 0;
    std::uint64_t eligible = 0;
    std::uint64_t retained = 0;
    std::uint64_t insufficient = 0;
    std::string status = "insufficient_observation";
    bool operator==(const Retention&) const = default;
};

struct PathFunnel {
    std::string path;
    std::string outcome_event;
    std::uint64_t selected = 0;
    std::uint64_t returning_at_start = 0;
    std::vector<StageCount> stages;
    std::uint64_t outcome_reached = 0;
    std::uint64_t outcome_before_selection = 0;
    Elapsed time_to_outcome;
    std::vector<DropOff> drop_off;
    Repeat repeat_use;
    Retention retention_4w;
    bool operator==(const PathFunnel&) const = default;
};

struct FailureCount {
    std::string code;
    std::uint64_t events = 0;
    std::uint64_t installs = 0;
    bool operator==(const FailureCount&) const = default;
};

struct Group {
    std::uint64_t installs = 0;
    std::vector<PathFunnel> paths;
    std::vector<FailureCount> failures;
    std::uint64_t opened_two_days = 0;
    bool operator==(const Group&) const = default;
};

struct InstallPath {
    std::string path;
    bool selected = false;
    std::vector<std::string> steps_completed;
    bool outcome = false;
    std::optional<std::int64_t> elapsed_ms;
    std::optional<std::string> drop_off;
    std::uint64_t return_days = 0;
    std::string retention = "no_outcome";
    bool operator==(const InstallPath&) const = default;
};

struct InstallRow {
    std::string id;
    std::string group;
    std::int64_t observed_days = 0;
    std::uint64_t days_opened = 0;
    std::vector<std::string> paths_selected;
    std::vector<InstallPath> per_path;
    std::vector<std::string> failures;
    bool operator==(const InstallRow&) const = default;
};

struct Summary {
    std::int64_t schema_v = kSchemaVersion;
    std::int64_t as_of_ms = 0;
    std::uint64_t installs_total = 0;
    std::uint64_t test_excluded = 0;
    std::uint64_t demo_only = 0;
    Group main;
    Group demo;
    std::vector<InstallRow> installs;
    std::string unit = "installation";
    bool operator==(const Summary&) const = default;
};

struct Export {
    std::string format = std::string(kExportFormat);
    std::int64_t schema_v = kSchemaVersion;
    std::int64_t exported_ms = 0;
    Install install;
    std::vector<ExportEvent> events;
    Summary summary;
    bool operator==(const Export&) const = default;
};

// One onboarding path: its letter, outcome event and required steps in step order.
struct OnboardingPath {
    std::string_view letter;
    std::string_view outcome_event;
    std::vector<std::string_view> required_steps;
};
const std::vector<OnboardingPath>& onboarding_paths();

// The document's text: the pretty form of the settings file (two-space indent, members in
// order, no final newline); "props" rewritten with its members in byte order.
std::string measurement_export_text(const Export& e);

// A summary as the summary commands answer it: compact JSON, members in order.
std::string summary_text(const Summary& s);
Json summary_to_value(const Summary& s);

// Reads a document back. `check_event` is the event catalogue's check (name, props) -> message.
// Refusals: "not a pilot measurement export" (not an Export, or another "format"), "made with
// measurement format {}, this app reads {}", "it has no installation id", the event check's
// message, "two events have the same sequence number".
using EventCheck = std::function<Status(std::string_view name, const Json& props)>;
Result<Export> read_measurement_export(std::string_view text, const EventCheck& check_event);

}  // namespace corvane::measurement
