#include "core/measurement/export.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/record_io.hpp"
#include "core/text/text.hpp"

namespace corvane::json_io {

using namespace corvane::measurement;

#define REQ(R, m) CORVANE_FIELD_REQUIRED(R, m)
#define OPT(R, m) CORVANE_FIELD(R, m)
#define DEF(R, ...)                                               \
    template <>                                                   \
    struct RecordDef<R> {                                         \
        static constexpr std::string_view name = #R;              \
        static R defaults() { return R{}; }                       \
        static std::span<const FieldDef<R>> fields() {            \
            static const FieldDef<R> f[] = {__VA_ARGS__};         \
            return f;                                             \
        }                                                         \
    };

// Optional members may be left out (they read as absent); every other member is required.
DEF(Period, REQ(Period, start_ms), OPT(Period, end_ms))
DEF(Install, REQ(Install, id), REQ(Install, test), REQ(Install, app_version), REQ(Install, utc_offset_min),
    REQ(Install, periods))
DEF(ExportEvent, REQ(ExportEvent, seq), REQ(ExportEvent, name), REQ(ExportEvent, props), REQ(ExportEvent, at_ms),
    REQ(ExportEvent, app_version), REQ(ExportEvent, demo))
DEF(StageCount, REQ(StageCount, step), REQ(StageCount, completed))
DEF(Elapsed, REQ(Elapsed, n), OPT(Elapsed, median_ms), OPT(Elapsed, min_ms), OPT(Elapsed, max_ms))
DEF(DropOff, OPT(DropOff, step), REQ(DropOff, installs))
DEF(Repeat, REQ(Repeat, reached), REQ(Repeat, returned), OPT(Repeat, median_days))
DEF(Retention, REQ(Retention, reached), REQ(Retention, eligible), REQ(Retention, retained),
    REQ(Retention, insufficient), REQ(Retention, status))
DEF(PathFunnel, REQ(PathFunnel, path), REQ(PathFunnel, outcome_event), REQ(PathFunnel, selected),
    REQ(PathFunnel, returning_at_start), REQ(PathFunnel, stages), REQ(PathFunnel, outcome_reached),
    REQ(PathFunnel, outcome_before_selection), REQ(PathFunnel, time_to_outcome), REQ(PathFunnel, drop_off),
    REQ(PathFunnel, repeat_use), REQ(PathFunnel, retention_4w))
DEF(FailureCount, REQ(FailureCount, code), REQ(FailureCount, events), REQ(FailureCount, installs))
DEF(Group, REQ(Group, installs), REQ(Group, paths), REQ(Group, failures), REQ(Group, opened_two_days))
DEF(InstallPath, REQ(InstallPath, path), REQ(InstallPath, selected), REQ(InstallPath, steps_completed),
    REQ(InstallPath, outcome), OPT(InstallPath, elapsed_ms), OPT(InstallPath, drop_off), REQ(InstallPath, return_days),
    REQ(InstallPath, retention))
DEF(InstallRow, REQ(InstallRow, id), REQ(InstallRow, group), REQ(InstallRow, observed_days),
    REQ(InstallRow, days_opened), REQ(InstallRow, paths_selected), REQ(InstallRow, per_path), REQ(InstallRow, failures))
DEF(Summary, REQ(Summary, schema_v), REQ(Summary, as_of_ms), REQ(Summary, installs_total), REQ(Summary, test_excluded),
    REQ(Summary, demo_only), REQ(Summary, main), REQ(Summary, demo), REQ(Summary, installs), REQ(Summary, unit))
DEF(Export, REQ(Export, format), REQ(Export, schema_v), REQ(Export, exported_ms), REQ(Export, install),
    REQ(Export, events), REQ(Export, summary))

#undef DEF
#undef REQ
#undef OPT

}  // namespace corvane::json_io

namespace corvane::measurement {

namespace io = corvane::json_io;

const std::vector<OnboardingPath>& onboarding_paths() {
    static const std::vector<OnboardingPath> paths = {
        {"A", "first_plan_saved", {"a1_account", "a2_connect", "a3_verified", "a4_risk", "a5_plan"}},
        {"B", "trade_review_saved", {"b1_trades", "b2_trade", "b3_review"}},
        {"C", "research_item_saved", {"c1_data", "c2_company", "c3_inspect", "c4_save"}},
    };
    return paths;
}

std::string measurement_export_text(const Export& e) { return io::write_text(e, true); }
std::string summary_text(const Summary& s) { return io::write_text(s, false); }
Json summary_to_value(const Summary& s) { return io::write_value(s); }

Result<Export> read_measurement_export(std::string_view text, const EventCheck& check_event) {
    // The format is judged first, so that any other JSON document gets the same sentence.
    auto generic = parse_json(text);
    if (!generic || !generic->is_object() || !generic->contains("format") || !(*generic)["format"].is_string() ||
        (*generic)["format"].get<std::string>() != kExportFormat)
        return fail("not a pilot measurement export");
    const Json& version = (*generic)["schema_v"];
    if (version.is_number_integer() && version.get<std::int64_t>() != kSchemaVersion)
        return fail(fmt::format("made with measurement format {}, this app reads {}", version.get<std::int64_t>(),
                                kSchemaVersion));
    auto e = io::read_text<Export>(text);
    if (!e) return fail("not a pilot measurement export");
    if (text::trim(e->install.id).empty()) return fail("it has no installation id");
    std::set<std::int64_t> seqs;
    for (const auto& ev : e->events) {
        if (check_event) {
            if (auto ok = check_event(ev.name, ev.props); !ok) return std::unexpected(ok.error());
        }
        if (!seqs.insert(ev.seq).second) return fail("two events have the same sequence number");
    }
    return e;
}

}  // namespace corvane::measurement
