#include "agents/activation/usage.hpp"

#include <array>
#include <span>

#include <fmt/format.h>

#include "agents/records/app_kv.hpp"
#include "agents/records/app_version.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "core/time/time.hpp"

using corvane::activation::ActivationConfig;
using corvane::activation::Period;

CORVANE_RECORD_IO(Period)
CORVANE_RECORD_IO(ActivationConfig)

namespace corvane::json_io {

template <>
struct RecordDef<Period> {
    static constexpr std::string_view name = "Period";
    static Period defaults() { return {}; }
    static std::span<const FieldDef<Period>> fields() {
        static const FieldDef<Period> f[] = {CORVANE_FIELD_REQUIRED(Period, start_ms), CORVANE_FIELD(Period, end_ms)};
        return f;
    }
};

template <>
struct RecordDef<ActivationConfig> {
    static constexpr std::string_view name = "ActivationConfig";
    static ActivationConfig defaults() { return {}; }
    static std::span<const FieldDef<ActivationConfig>> fields() {
        static const FieldDef<ActivationConfig> f[] = {
            CORVANE_FIELD(ActivationConfig, enabled), CORVANE_FIELD(ActivationConfig, test),
            CORVANE_FIELD(ActivationConfig, install_id), CORVANE_FIELD(ActivationConfig, attempt),
            CORVANE_FIELD(ActivationConfig, demo), CORVANE_FIELD(ActivationConfig, periods)};
        return f;
    }
};

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(Period)
CORVANE_RECORD_IO_IMPL(ActivationConfig)

namespace corvane::activation {
namespace {

constexpr const char* kLog = "corvane_agents::activation";

// ---------------------------------------------------------------------------------------------
// The catalogue

enum class Kind : std::uint8_t { Text, Bool, OptText };

struct Prop {
    std::string_view key;
    Kind kind = Kind::Text;
    std::span<const std::string_view> allowed;
};

constexpr std::string_view kPathLetters[] = {"A", "B", "C"};
constexpr std::string_view kPathOrNone[] = {"A", "B", "C", "none"};
constexpr std::string_view kSteps[] = {"a1_account", "a2_connect", "a3_verified", "a4_risk",  "a5_plan",
                                       "a_opt_ai",   "a_opt_phone", "a_opt_brief", "b1_trades", "b2_trade",
                                       "b3_review",  "c1_data",    "c2_company",  "c3_inspect", "c4_save"};
constexpr std::string_view kCodes[] = {"bridge_not_listening", "ea_outdated",        "ea_key_mismatch",
                                       "account_mismatch",     "connection_lost",    "not_connected",
                                       "history_sync_failed",  "import_unsupported", "import_too_big",
                                       "import_unreadable",    "research_key_rejected", "research_not_in_plan",
                                       "limits_changed"};
constexpr std::string_view kSources[] = {"desktop", "phone"};
constexpr std::string_view kObjectives[] = {"documented", "checklist_answered", "valid_stop", "risk_cap", "several"};
constexpr std::string_view kFocus[] = {"playbook", "lesson", "objective"};
constexpr std::string_view kPlatforms[] = {"mt4", "mt5", "unknown"};
constexpr std::string_view kAccountKinds[] = {"live", "demo", "unknown"};
constexpr std::string_view kFormats[] = {"mt4_html", "mt5_html", "mt5_deals_csv"};
constexpr std::string_view kReviewKinds[] = {"journal", "playbook"};
constexpr std::string_view kResearchKinds[] = {"watchlist", "thesis"};
constexpr std::string_view kChannels[] = {"computer", "phone", "chat"};
constexpr std::string_view kSurfaces[] = {"research", "radar", "thesis", "phone"};
constexpr std::string_view kRanges[] = {"today", "week", "month"};
constexpr std::string_view kCalendarKinds[] = {"company", "macro", "combined"};
constexpr std::string_view kReminderKinds[] = {"reminder", "changes"};
constexpr std::string_view kFilterModes[] = {"annotate", "prioritize_outside", "hide_known"};
constexpr std::string_view kChangeSurfaces[] = {"desktop", "phone"};
constexpr std::string_view kSelections[] = {"chosen", "random"};
constexpr std::string_view kOutcomes[] = {"completed", "abandoned"};

// Key templates: {0} {1} {2} the text properties in order, {d} the day, {a} the attempt, {t} the
// recording time, {i} the record id, {r} the returning flag. Two events pick their template by a
// property value (see dedup_key).
struct Entry {
    std::string_view name;
    std::array<Prop, 3> props{};
    std::size_t prop_count = 0;
    std::string_view key;
};

constexpr Prop text(std::string_view key, std::span<const std::string_view> allowed) { return {key, Kind::Text, allowed}; }
constexpr Prop opt_text(std::string_view key, std::span<const std::string_view> allowed) {
    return {key, Kind::OptText, allowed};
}

const std::array<Entry, kEventCount>& catalogue() {
    static const std::array<Entry, kEventCount> c = {{
        {"measurement_started", {Prop{"returning", Kind::Bool, {}}}, 1, "measurement_started:{t}"},
        {"app_opened", {}, 0, "app_opened:{d}"},
        {"onboarding_path_selected", {text("path", kPathLetters)}, 1, "onboarding_path_selected:{a}"},
        {"onboarding_resumed", {text("path", kPathOrNone)}, 1, "onboarding_resumed:{a}"},
        {"onboarding_skipped", {text("step", kSteps)}, 1, "onboarding_skipped:{0}:{a}"},
        {"onboarding_dismissed", {}, 0, "onboarding_dismissed:{a}"},
        {"step_started", {text("step", kSteps)}, 1, "step_started:{0}:{a}"},
        {"step_completed", {text("step", kSteps)}, 1, "step_completed:{0}"},
        {"step_failed", {text("step", kSteps), text("code", kCodes)}, 2, "step_failed:{0}:{1}:{a}"},
        {"mt_connection_verified", {text("platform", kPlatforms), text("kind", kAccountKinds)}, 2,
         "mt_connection_verified:{0}:{1}"},
        {"risk_review_acknowledged", {}, 0, "risk_review_acknowledged:{d}"},
        {"first_plan_saved", {}, 0, "first_plan_saved"},
        {"import_committed", {text("format", kFormats)}, 1, "import_committed:{i}"},
        {"trade_review_saved", {text("kind", kReviewKinds)}, 1, "trade_review_saved:{0}:{i}"},
        {"research_item_saved", {text("kind", kResearchKinds)}, 1, ""},
        {"phone_paired", {}, 0, "phone_paired:{d}"},
        {"workflow_used", {text("path", kPathLetters)}, 1, "workflow_used:{0}:{d}"},
        {"radar_setup_saved", {}, 0, "radar_setup_saved"},
        {"radar_scan_ok", {}, 0, "radar_scan_ok"},
        {"radar_candidate_reviewed", {opt_text("source", kSources)}, 1, ""},
        {"radar_candidate_planned", {opt_text("source", kSources)}, 1, "radar_candidate_planned:{i}"},
        {"radar_candidate_dismissed", {opt_text("source", kSources)}, 1, "radar_candidate_dismissed:{i}"},
        {"radar_candidate_watched", {opt_text("source", kSources)}, 1, "radar_candidate_watched:{i}"},
        {"radar_phone_detail_viewed", {}, 0, "radar_phone_detail_viewed"},
        {"radar_phone_preview_conflict", {}, 0, "radar_phone_preview_conflict:{d}"},
        {"radar_phone_unknown_reconciled", {}, 0, "radar_phone_unknown_reconciled:{d}"},
        {"radar_monitoring_paused", {}, 0, "radar_monitoring_paused:{i}:{d}"},
        {"radar_notifications_paused", {text("channel", kChannels)}, 1, "radar_notifications_paused:{0}:{i}:{d}"},
        {"radar_used", {}, 0, "radar_used:{d}"},
        {"research_radar_setup_saved", {}, 0, "research_radar_setup_saved"},
        {"research_radar_scan_ok", {text("source", kSources)}, 1, "research_radar_scan_ok:{0}"},
        {"research_radar_candidate_reviewed", {text("source", kSources)}, 1, "research_radar_candidate_reviewed:{0}"},
        {"research_radar_thesis_linked", {text("source", kSources)}, 1, "research_radar_thesis_linked:{0}"},
        {"earnings_context_viewed", {text("surface", kSurfaces)}, 1, "earnings_context_viewed:{0}:{d}"},
        {"earnings_calendar_used", {text("range", kRanges), text("kind", kCalendarKinds)}, 2,
         "earnings_calendar_used:{0}:{1}:{d}"},
        {"earnings_reminder_enabled", {text("kind", kReminderKinds)}, 1, "earnings_reminder_enabled:{0}:{d}"},
        {"earnings_filter_used", {text("mode", kFilterModes)}, 1, "earnings_filter_used:{0}:{d}"},
        {"earnings_change_reviewed", {text("surface", kChangeSurfaces)}, 1, "earnings_change_reviewed:{0}:{d}"},
        {"practice_session_started",
         {text("objective", kObjectives), text("focus", kFocus), text("selection", kSelections)}, 3,
         "practice_session_started:{i}"},
        {"practice_session_completed",
         {text("objective", kObjectives), text("focus", kFocus), text("outcome", kOutcomes)}, 3,
         "practice_session_completed:{i}"},
        {"practice_session_resumed", {text("objective", kObjectives)}, 1, "practice_session_resumed:{i}:{d}"},
        {"practice_session_repeated", {text("objective", kObjectives)}, 1, "practice_session_repeated:{i}"},
    }};
    return c;
}

// A name or key as a sentence shows it: the first 24 characters, "…" when it was longer.
std::string shown(std::string_view s) {
    if (text::char_count(s) <= 24) return std::string(s);
    return text::truncate_chars(s, 24) + "…";
}

std::string value_at(const UsageEvent& e, std::size_t i) { return i < e.values.size() ? e.values[i] : std::string(); }

std::string fill_key(std::string_view tpl, const UsageEvent& e, std::string_view day, std::uint32_t attempt,
                     std::int64_t at_ms) {
    std::string out;
    for (std::size_t i = 0; i < tpl.size(); ++i) {
        if (tpl[i] != '{' || i + 2 >= tpl.size() || tpl[i + 2] != '}') {
            out += tpl[i];
            continue;
        }
        const char c = tpl[i + 1];
        if (c >= '0' && c <= '2') out += value_at(e, static_cast<std::size_t>(c - '0'));
        else if (c == 'd') out += day;
        else if (c == 'a') out += std::to_string(attempt);
        else if (c == 't') out += std::to_string(at_ms);
        else if (c == 'i') out += std::to_string(e.id);
        i += 2;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Configuration

std::string activation_config_json(const ActivationConfig& config) {
    return json_io::write_text(config, false, NumberForm::Stored);
}

ActivationConfig parse_activation_config(std::string_view text) {
    auto read = json_io::read_text<ActivationConfig>(text);
    if (!read) return {};
    return std::move(*read);
}

ActivationConfig load_activation_config(sql::Db& db) {
    auto text = records::app_kv_get(db, kConfigKey);
    if (!text || !*text) return {};
    return parse_activation_config(**text);
}

ActivationConfig load_activation_config(records::SharedDb& shared) {
    auto g = shared.lock();
    return load_activation_config(g.db());
}

Status save_activation_config(sql::Db& db, const ActivationConfig& config) {
    return db.run("INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)", kConfigKey, activation_config_json(config));
}

// ---------------------------------------------------------------------------------------------
// Catalogue

std::string_view usage_name_text(UsageName name) { return catalogue()[static_cast<std::size_t>(name)].name; }

std::optional<std::size_t> event_catalogue_entry(std::string_view name) {
    const auto& c = catalogue();
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].name == name) return i;
    return std::nullopt;
}

UsageEvent usage_event(UsageName name, std::vector<std::string> values, std::int64_t id) {
    UsageEvent e;
    e.name = name;
    e.values = std::move(values);
    e.id = id;
    return e;
}

UsageEvent step_failed_event(std::string_view step, std::string_view code) {
    return usage_event(UsageName::StepFailed, {std::string(step), std::string(code)});
}
UsageEvent import_committed_event(std::string_view format, std::int64_t batch_id) {
    return usage_event(UsageName::ImportCommitted, {std::string(format)}, batch_id);
}
UsageEvent trade_review_saved_event(std::string_view kind, std::int64_t trade_id) {
    return usage_event(UsageName::TradeReviewSaved, {std::string(kind)}, trade_id);
}
UsageEvent workflow_used_event(std::string_view path) {
    return usage_event(UsageName::WorkflowUsed, {std::string(path)});
}

Result<std::size_t> check_event_props(std::string_view name, const Json& props) {
    const auto index = event_catalogue_entry(name);
    if (!index) return fail(fmt::format("unknown event \"{}\"", shown(name)));
    if (!props.is_object()) return fail(fmt::format("{}: properties must be an object", name));
    if (to_json(props).size() > 160) return fail(fmt::format("{}: properties too long", name));
    const Entry& entry = catalogue()[*index];
    const auto specs = std::span(entry.props).first(entry.prop_count);
    for (const auto& [key, value] : props.items()) {
        bool known = false;
        for (const auto& p : specs) known = known || p.key == key;
        if (!known) return fail(fmt::format("{}: unknown property \"{}\"", name, shown(key)));
    }
    for (const auto& p : specs) {
        const auto it = props.find(std::string(p.key));
        if (it == props.end()) {
            if (p.kind != Kind::OptText) return fail(fmt::format("{}: missing property \"{}\"", name, p.key));
            continue;
        }
        bool ok = false;
        if (p.kind == Kind::Bool) {
            ok = it->is_boolean();
        } else if (it->is_string()) {
            const auto& s = it->get_ref<const std::string&>();
            for (const auto a : p.allowed) ok = ok || a == s;
        }
        if (!ok) return fail(fmt::format("{}: \"{}\" isn't one of its allowed values", name, p.key));
    }
    return *index;
}

BuiltEvent build_usage_event(const UsageEvent& event, std::string_view day, std::uint32_t attempt, std::int64_t at_ms) {
    BuiltEvent out;
    out.index = static_cast<std::size_t>(event.name);
    const Entry& entry = catalogue()[out.index];
    out.props = Json::object();
    for (std::size_t i = 0; i < entry.prop_count; ++i) {
        const Prop& p = entry.props[i];
        if (p.kind == Kind::Bool) {
            out.props[std::string(p.key)] = event.returning;
            continue;
        }
        std::string v = value_at(event, i);
        // The candidate events always say where they came from.
        if (p.kind == Kind::OptText && v.empty()) v = "desktop";
        out.props[std::string(p.key)] = std::move(v);
    }
    std::string_view tpl = entry.key;
    switch (event.name) {
        case UsageName::ResearchItemSaved:
            tpl = value_at(event, 0) == "thesis" ? "research_item_saved:thesis:{i}:{d}" : "research_item_saved:watchlist:{i}";
            break;
        case UsageName::RadarCandidateReviewed:
            tpl = out.props["source"] == "phone" ? "radar_candidate_reviewed:phone" : "radar_candidate_reviewed";
            break;
        default:
            break;
    }
    out.dedup_key = fill_key(tpl, event, day, attempt, at_ms);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Recording

EventContext event_context_at(std::int64_t at_ms) {
    return EventContext{format_local(at_ms, "%Y-%m-%d"), records::app_version(), at_ms};
}

EventContext event_context_now(const Clock& clock) { return event_context_at(clock.now_ms()); }

Result<bool> record_usage_event(sql::Db& db, const UsageEvent& event, const EventContext& context) {
    ActivationConfig config = load_activation_config(db);
    if (!config.enabled) return false;
    bool changed = false;
    if (event.name == UsageName::OnboardingPathSelected || event.name == UsageName::OnboardingResumed) {
        if (config.attempt < UINT32_MAX) ++config.attempt;
        changed = true;
    } else if (event.name == UsageName::MtConnectionVerified) {
        const std::string kind = value_at(event, 1);
        if (kind == "live" || kind == "demo") {
            const bool demo = kind == "demo";
            if (config.demo != demo) {
                config.demo = demo;
                changed = true;
            }
        }
    }
    if (changed) {
        CORVANE_TRY(saved, save_activation_config(db, config));
    }

    const BuiltEvent built = build_usage_event(event, context.day, config.attempt, context.at_ms);
    const std::string_view name = usage_name_text(event.name);
    CORVANE_TRY(checked, check_event_props(name, built.props));
    CORVANE_TRY(inserted, db.run("INSERT OR IGNORE INTO usage_events (schema_v, name, props, at_ms, seq, app_version, demo, "
                       "dedup_key)\n"
                       "SELECT ?1, ?2, ?3, ?4, COALESCE(MAX(seq), 0) + 1, ?5, ?6, ?7 FROM usage_events",
                       std::int64_t{1}, name, to_json(built.props), context.at_ms, context.app_version, config.demo,
                       built.dedup_key));
    if (db.changes() == 0) return false;
    CORVANE_TRY(aged, db.run("DELETE FROM usage_events WHERE at_ms < ?1", context.at_ms - kMaxAgeMs));
    CORVANE_TRY(counted,
                db.run("DELETE FROM usage_events WHERE seq <= (SELECT MAX(seq) FROM usage_events) - ?1", kMaxRows));
    return true;
}

Result<bool> record_usage_event(records::SharedDb& shared, const UsageEvent& event, const EventContext& context) {
    auto g = shared.lock();
    return record_usage_event(g.db(), event, context);
}

void record_pilot_measurement(records::SharedDb& shared, const Clock& clock, const UsageEvent& event) {
    auto stored = record_usage_event(shared, event, event_context_now(clock));
    if (!stored) LOG_DEBUG(kLog, "pilot measurement: not recorded: {}", stored.error().message);
}

}  // namespace corvane::activation
