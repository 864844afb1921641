#include "agents/strategy_page/evidence.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/backtest/walk_forward/list.hpp"
#include "agents/backtest_model/fingerprint.hpp"
#include "agents/lifecycle/criteria.hpp"
#include "agents/lifecycle/lifecycle.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records/rule_versions.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page {

namespace {

constexpr std::string_view kWfSpecsSql = "SELECT id, spec FROM walk_forwards ORDER BY id DESC LIMIT ?1";
constexpr std::string_view kVersionSql =
    "SELECT v.rule_id, v.version, v.behaviour_fp, (SELECT MIN(x.version) FROM rule_versions x WHERE x.rule_id = "
    "v.rule_id) FROM rule_versions v WHERE v.id = ?1";
constexpr std::string_view kBaselinesSql = "SELECT backtest_id FROM rule_version_baselines WHERE version_id = ?1";
constexpr std::string_view kRuleRunSql = "SELECT backtest_id FROM rules WHERE id = ?1";
constexpr std::string_view kRuleRefsSql = "SELECT id, version_id FROM strat_refs WHERE kind = 'rule'";
constexpr std::string_view kRecentBacktestsSql = "SELECT id, config, strat_ref_id FROM backtests ORDER BY id DESC LIMIT ?1";
constexpr std::string_view kRunExistsSql = "SELECT EXISTS (SELECT 1 FROM backtests WHERE id = ?1)";
constexpr std::string_view kShadowsSql =
    "SELECT r.id, r.stopped_ms, (SELECT COUNT(*) FROM shadow_trades t WHERE t.run_id = r.id) FROM shadow_runs r "
    "WHERE r.version_id = ?1 AND r.kind = 'rule_version' ORDER BY r.id DESC";

std::string_view check_label(std::string_view kind) {
    if (kind == "backtest") return "Backtest";
    if (kind == "walk_forward") return "Walk-forward";
    if (kind == "criteria") return "Criteria set";
    if (kind == "holdout") return "Holdout revealed";
    if (kind == "shadow") return "Shadow";
    return "Unknown";
}

// The "config" member of walk-forward settings when they are an object holding an object there.
const Json* spec_config(const Json& spec) {
    if (!spec.is_object()) return nullptr;
    auto it = spec.find("config");
    if (it == spec.end() || !it->is_object()) return nullptr;
    return &*it;
}

struct ReadVersion {
    std::int64_t id = 0;
    std::int64_t rule_id = 0;
    std::int64_t version = 0;
    std::string behaviour_fp;
    bool first = false;
};

}  // namespace

EvidenceCheck evidence_check(std::string_view kind, bool done, std::string detail) {
    return EvidenceCheck{std::string(kind), std::string(check_label(kind)), done, std::move(detail)};
}

std::string count_noun(std::uint64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

std::optional<std::string> config_fingerprint(std::string_view config_text) {
    // Kept for the process by the text itself: the same text always has the same fingerprint, and
    // the saved runs' texts never change, so the page's scans fingerprint each text once.
    static std::mutex m;
    static std::unordered_map<std::string, std::optional<std::string>> known;
    constexpr std::size_t kKept = 20000;
    {
        std::lock_guard lk(m);
        if (auto it = known.find(std::string(config_text)); it != known.end()) return it->second;
    }
    std::optional<std::string> fp;
    auto parsed = parse_json(config_text);
    if (parsed && parsed->is_object()) fp = backtest_model::behaviour_fingerprint(*parsed);
    std::lock_guard lk(m);
    if (known.size() >= kKept) known.clear();
    known.emplace(std::string(config_text), fp);
    return fp;
}

std::optional<std::string> wf_spec_fingerprint(std::string_view spec_text) {
    static std::mutex m;
    static std::unordered_map<std::string, std::optional<std::string>> known;
    constexpr std::size_t kKept = 5000;
    {
        std::lock_guard lk(m);
        if (auto it = known.find(std::string(spec_text)); it != known.end()) return it->second;
    }
    std::optional<std::string> fp;
    if (auto spec = parse_json(spec_text)) {
        if (const Json* config = spec_config(*spec)) fp = backtest_model::behaviour_fingerprint(*config);
    }
    std::lock_guard lk(m);
    if (known.size() >= kKept) known.clear();
    known.emplace(std::string(spec_text), fp);
    return fp;
}

std::set<std::string> fingerprint_set(const std::vector<std::string>& fingerprints) {
    return std::set<std::string>(fingerprints.begin(), fingerprints.end());
}

Result<std::map<std::string, WfGroup>> walk_forward_groups(sql::Db& db, const std::set<std::string>& wanted) {
    std::vector<std::pair<std::int64_t, std::string>> matched;  // id, fingerprint; newest first
    {
        CORVANE_TRY(lent, db.lease(kWfSpecsSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, kWalkForwardsScanned);
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(id, records::row_get_i64(st, 0));
            CORVANE_TRY(spec_text, records::row_get_string(st, 1));
            auto fp = wf_spec_fingerprint(*spec_text);
            if (!fp || !wanted.contains(*fp)) continue;
            matched.emplace_back(*id, std::move(*fp));
        }
    }
    std::map<std::string, WfGroup> groups;
    for (auto& [id, fp] : matched) {
        CORVANE_TRY(state, backtest::wf_holdout_state(db, id));
        auto& g = groups[fp];
        g.ids.push_back(id);
        g.tests.push_back(WfGroupEntry{id, state->reserved, state->views > 0});
    }
    return groups;
}

WalkForwardChecks walk_forward_checks(const WfGroup* group) {
    WalkForwardChecks out;
    if (!group || group->ids.empty()) {
        out.walk_forward = evidence_check("walk_forward", false, "No saved walk-forward of this behaviour yet.");
        out.holdout = evidence_check("holdout", false, "Needs a walk-forward that keeps a final holdout back.");
        return out;
    }
    out.walk_forward = evidence_check(
        "walk_forward", true,
        fmt::format("{} saved (newest: walk-forward #{}).", count_noun(group->ids.size(), "walk-forward"), group->ids.front()));
    for (const auto& t : group->tests) {
        if (t.has_holdout && t.viewed) {
            out.holdout = evidence_check("holdout", true, fmt::format("The final holdout of walk-forward #{} was looked at.", t.id));
            return out;
        }
    }
    for (const auto& t : group->tests) {
        if (t.has_holdout) {
            out.holdout = evidence_check(
                "holdout", false, fmt::format("Walk-forward #{} kept a final holdout back; it hasn't been looked at yet.", t.id));
            out.holdout_link = t.id;
            return out;
        }
    }
    out.holdout = evidence_check("holdout", false, "None of its walk-forwards kept a final holdout back.");
    return out;
}

VersionEvidence assemble_evidence(std::int64_t version_id, std::int64_t rule_id, std::string version_label,
                                  std::string key, std::optional<std::string> stage, std::vector<EvidenceCheck> checks,
                                  std::optional<std::int64_t> holdout_link) {
    VersionEvidence e;
    e.version_id = version_id;
    e.rule_id = rule_id;
    e.version_label = std::move(version_label);
    e.key = std::move(key);
    e.stage_label = stage ? std::string(lifecycle::lifecycle_state_label(*stage)) : std::string("Not tracked");
    e.stage = std::move(stage);
    e.total = static_cast<std::uint32_t>(checks.size());
    e.done = static_cast<std::uint32_t>(std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.done; }));
    e.complete = e.done == e.total;
    e.checks = std::move(checks);

    auto first_open = std::find_if(e.checks.begin(), e.checks.end(), [](const auto& c) { return !c.done; });
    if (first_open != e.checks.end()) {
        const std::string& kind = first_open->id;
        NextStep step;
        step.id = kind;
        if (kind == "backtest") {
            step.label = "Open in the Backtester";
            step.text = "Test this exact version on past prices with realistic costs. It opens with the settings loaded; "
                        "you pick the data and press Run.";
        } else if (kind == "walk_forward") {
            step.label = "Open the walk-forward";
            step.text = "Test it on periods it wasn't tuned on, with a final holdout kept back (20% by default). It opens "
                        "with the settings loaded; you press Run.";
        } else if (kind == "criteria") {
            if (version_id == 0) return e;
            step.label = "Set the criteria";
            step.text = "Decide the bar it must clear (trades, days, deepest fall, average result) before you look at the "
                        "holdout, so the bar isn't moved to fit the result.";
        } else if (kind == "holdout" && holdout_link) {
            step.label = "Open the holdout";
            step.text = "Look at the final holdout once you've finished changing the strategy. The app records this first look.";
            step.walk_forward_id = holdout_link;
        } else if (kind == "holdout") {
            step.label = "Open the walk-forward";
            step.text = "None of its walk-forwards kept a final holdout back: run one with a holdout (20% by default).";
        } else {
            if (version_id == 0) return e;
            step.label = "Start a shadow";
            step.text = "Run this exact version forward on new prices, with its exits, sizing and costs. It never sends an "
                        "order. It opens with the version picked; you press Start.";
        }
        e.next = std::move(step);
        return e;
    }
    if (version_id == 0 || e.stage == "live" || e.stage == "limited_live") return e;
    e.next = NextStep{"promote", "Open the deployment steps",
                      "Every evidence step is done. Moving to Limited live (small, capped risk) is your decision, on the "
                      "deployment steps.",
                      std::nullopt};
    return e;
}

std::string utc_day_text(std::int64_t ms) {
    std::int64_t seconds = ms / 1000;
    if (ms % 1000 < 0) --seconds;
    std::string t = records::format_mt_time(seconds);
    auto space = t.find(' ');
    if (space == std::string::npos) return {};
    t.resize(space);
    // Keep a leading sign of far years; the separators become dashes.
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] == '.') t[i] = '-';
    return t;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool neg = false;
    if (text.front() == '+' || text.front() == '-') {
        neg = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Read the magnitude as unsigned so the most negative value fits.
    std::uint64_t mag = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), mag);
    if (ec != std::errc{} || p != text.data() + text.size()) return std::nullopt;
    if (neg) {
        if (mag > std::uint64_t{1} << 63) return std::nullopt;
        return static_cast<std::int64_t>(0 - mag);
    }
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

Result<EvidenceMap> version_evidence(records::SharedDb& shared, std::vector<std::int64_t> version_ids) {
    using namespace records;
    assert_lock_free(shared);
    auto guard = shared.lock();
    sql::Db& db = guard.db();

    std::erase_if(version_ids, [](std::int64_t id) { return id < 1; });
    std::sort(version_ids.begin(), version_ids.end());
    version_ids.erase(std::unique(version_ids.begin(), version_ids.end()), version_ids.end());

    std::vector<ReadVersion> versions;
    for (std::int64_t id : version_ids) {
        CORVANE_TRY(lent, db.lease(kVersionSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, id);
        CORVANE_TRY(has, st.step());
        if (!*has) continue;
        ReadVersion v;
        v.id = id;
        CORVANE_TRY_ASSIGN(v.rule_id, row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(v.version, row_get_i64(st, 1));
        CORVANE_TRY_ASSIGN(v.behaviour_fp, row_get_string(st, 2));
        CORVANE_TRY(min, row_get_opt_i64(st, 3));
        v.first = *min && *min == v.version;
        versions.push_back(std::move(v));
    }

    // Runs tied to each version (a set per version).
    std::map<std::int64_t, std::set<std::int64_t>> tied;
    for (const auto& v : versions) {
        auto& runs = tied[v.id];
        {
            CORVANE_TRY(lent, db.lease(kBaselinesSql));
            sql::Stmt& st = lent->stmt();
            st.bind(1, v.id);
            for (;;) {
                CORVANE_TRY(has, st.step());
                if (!*has) break;
                CORVANE_TRY(bt, row_get_i64(st, 0));
                runs.insert(*bt);
            }
        }
        if (v.first) {
            CORVANE_TRY(lent, db.lease(kRuleRunSql));
            sql::Stmt& st = lent->stmt();
            st.bind(1, v.rule_id);
            CORVANE_TRY(has, st.step());
            if (*has) {
                CORVANE_TRY(bt, row_get_opt_i64(st, 0));
                if (*bt) runs.insert(**bt);
            }
        }
    }
    std::map<std::int64_t, std::int64_t> ref_version;  // reference id -> requested version id
    {
        CORVANE_TRY(lent, db.lease(kRuleRefsSql));
        sql::Stmt& st = lent->stmt();
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(ref, row_get_i64(st, 0));
            CORVANE_TRY(text, row_get_string(st, 1));
            auto vid = parse_decimal_i64(*text);
            if (vid && tied.contains(*vid)) ref_version[*ref] = *vid;
        }
    }
    std::map<std::string, std::vector<std::int64_t>> by_fp;  // fingerprint -> read version ids
    for (const auto& v : versions) by_fp[v.behaviour_fp].push_back(v.id);
    if (!versions.empty()) {
        CORVANE_TRY(lent, db.lease(kRecentBacktestsSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, kRecentRunsScanned);
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(id, row_get_i64(st, 0));
            CORVANE_TRY(config, row_get_string(st, 1));
            CORVANE_TRY(ref, row_get_opt_i64(st, 2));
            if (*ref) {
                if (auto it = ref_version.find(**ref); it != ref_version.end()) tied[it->second].insert(*id);
            }
            if (auto fp = config_fingerprint(*config)) {
                if (auto it = by_fp.find(*fp); it != by_fp.end())
                    for (auto vid : it->second) tied[vid].insert(*id);
            }
        }
    }

    std::set<std::string> wanted;
    for (const auto& v : versions) wanted.insert(v.behaviour_fp);
    std::map<std::string, WfGroup> groups;
    if (!versions.empty()) CORVANE_TRY_ASSIGN(groups, walk_forward_groups(db, wanted));

    EvidenceMap out;
    for (const auto& v : versions) {
        const std::string key = fmt::format("rule_version:{}", v.id);
        // Backtest: tied runs that still exist, largest first.
        std::uint64_t kept = 0;
        std::optional<std::int64_t> newest;
        const auto& runs = tied[v.id];
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            CORVANE_TRY(exists, db.query_int(kRunExistsSql, *it));
            if (*exists && **exists != 0) {
                ++kept;
                if (!newest) newest = *it;
            }
        }
        EvidenceCheck backtest =
            kept > 0 ? evidence_check("backtest", true,
                                      fmt::format("{} tied to this version (newest: run #{}).", count_noun(kept, "saved run"), *newest))
                     : evidence_check("backtest", false, "No saved backtest tied to this version yet.");

        auto g = groups.find(v.behaviour_fp);
        WalkForwardChecks wf = walk_forward_checks(g == groups.end() ? nullptr : &g->second);

        CORVANE_TRY(criteria, lifecycle::newest_criteria(db, key));
        EvidenceCheck crit =
            *criteria ? evidence_check("criteria", true,
                                       fmt::format("Frozen on {}{}.", utc_day_text((*criteria)->created_ms),
                                                   (*criteria)->holdout.seen ? " (a holdout of this market had already been seen then)" : ""))
                      : evidence_check("criteria", false, "No promotion criteria frozen for this version yet.");

        EvidenceCheck shadow_check = evidence_check("shadow", false, "No shadow of this exact version yet.");
        {
            CORVANE_TRY(lent, db.lease(kShadowsSql));
            sql::Stmt& st = lent->stmt();
            st.bind(1, v.id);
            std::uint64_t runs_n = 0;
            std::string first_text;
            for (;;) {
                CORVANE_TRY(has, st.step());
                if (!*has) break;
                ++runs_n;
                if (runs_n > 1) continue;
                CORVANE_TRY(id, row_get_i64(st, 0));
                CORVANE_TRY(stopped, row_get_opt_i64(st, 1));
                CORVANE_TRY(trades, row_get_i64(st, 2));
                first_text = fmt::format("Shadow #{} {} with {} so far", *id, *stopped ? "was stopped" : "is running",
                                         count_noun(static_cast<std::uint64_t>(std::max<std::int64_t>(*trades, 0)), "closed trade"));
            }
            if (runs_n > 0)
                shadow_check = evidence_check("shadow", true,
                                              runs_n == 1 ? first_text + "." : fmt::format("{} ({} in all).", first_text, runs_n));
        }

        CORVANE_TRY(row, lifecycle::latest_lifecycle_row(db, key));
        std::optional<std::string> stage;
        if (*row) stage = (*row)->state;

        std::vector<EvidenceCheck> checks{std::move(backtest), std::move(wf.walk_forward), std::move(crit),
                                          std::move(wf.holdout), std::move(shadow_check)};
        out.emplace(v.id, assemble_evidence(v.id, v.rule_id, fmt::format("v{}", v.version), key, std::move(stage),
                                            std::move(checks), wf.holdout_link));
    }
    return out;
}

Result<std::optional<VersionEvidence>> latest_rule_version_evidence(records::SharedDb& shared, std::int64_t rule_id) {
    records::assert_lock_free(shared);
    std::optional<std::int64_t> version_id;
    {
        auto guard = shared.lock();
        CORVANE_TRY(v, records::latest_rule_version(guard.db(), rule_id));
        if (*v) version_id = (*v)->id;
    }
    if (!version_id) return std::optional<VersionEvidence>{};
    CORVANE_TRY(map, version_evidence(shared, {*version_id}));
    auto it = map->find(*version_id);
    if (it == map->end()) return std::optional<VersionEvidence>{};
    return std::optional<VersionEvidence>{std::move(it->second)};
}

void write_version_evidence(JsonWriter& w, const VersionEvidence& e) {
    w.begin_object()
        .field("version_id", e.version_id)
        .field("rule_id", e.rule_id)
        .field("version_label", e.version_label)
        .field("key", e.key)
        .field("stage", e.stage)
        .field("stage_label", e.stage_label)
        .key("checks")
        .begin_array();
    for (const auto& c : e.checks)
        w.begin_object().field("id", c.id).field("label", c.label).field("done", c.done).field("detail", c.detail).end_object();
    w.end_array().field("done", e.done).field("total", e.total).field("complete", e.complete).key("next");
    if (!e.next) {
        w.null();
    } else {
        w.begin_object()
            .field("id", e.next->id)
            .field("label", e.next->label)
            .field("text", e.next->text)
            .field("walk_forward_id", e.next->walk_forward_id)
            .end_object();
    }
    w.end_object();
}

std::string evidence_map_json(const EvidenceMap& map) {
    JsonWriter w;
    w.begin_object();
    for (const auto& [id, e] : map) {
        w.key(fmt::format("{}", id));
        write_version_evidence(w, e);
    }
    w.end_object();
    return w.take();
}

}  // namespace corvane::strategy_page
