#include "agents/strategy_page/readers.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/lifecycle/lifecycle.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategy_page/evidence.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page {

namespace {
constexpr const char* kTarget = "corvane_agents::strategy_page";
constexpr std::string_view kDraftSql =
    "SELECT d.lineage_id, d.revision, d.config FROM backtests b JOIN strategy_drafts d ON d.id = b.draft_id WHERE b.id = ?1";
constexpr std::string_view kRecentRunsSql =
    "SELECT id, config, strat_ref_id, draft_id FROM backtests ORDER BY id DESC LIMIT ?1";
constexpr std::string_view kWfSpecsSql = "SELECT id, spec FROM walk_forwards ORDER BY id DESC LIMIT ?1";
}  // namespace

Result<std::optional<LifecycleSummary>> lifecycle_summary(sql::Db& db, std::string_view key) {
    CORVANE_TRY(row, lifecycle::latest_lifecycle_row(db, key));
    if (!*row) return std::optional<LifecycleSummary>{};
    const auto& r = **row;
    return std::optional<LifecycleSummary>{
        LifecycleSummary{std::string(key), r.state, std::string(lifecycle::lifecycle_state_label(r.state)), r.at_ms, r.by_who}};
}

Result<std::optional<RunDraft>> draft_of_run(sql::Db& db, std::int64_t backtest_id) {
    CORVANE_TRY(lent, db.lease(kDraftSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, backtest_id);
    CORVANE_TRY(has, st.step());
    if (!*has) return std::optional<RunDraft>{};
    RunDraft d;
    CORVANE_TRY_ASSIGN(d.lineage_id, records::row_get_i64(st, 0));
    CORVANE_TRY_ASSIGN(d.revision, records::row_get_i64(st, 1));
    // The config is read leniently: any storage class but text, or text that is not an object
    // holding a string name, gives an empty name.
    if (auto config = records::row_get_string(st, 2)) {
        if (auto parsed = parse_json(*config); parsed && parsed->is_object()) {
            auto it = parsed->find("name");
            if (it != parsed->end() && it->is_string()) d.name = it->get<std::string>();
        }
    }
    return std::optional<RunDraft>{std::move(d)};
}

Result<std::vector<RunFingerprint>> recent_run_fingerprints(sql::Db& db) {
    CORVANE_TRY(lent, db.lease(kRecentRunsSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, kRecentRunsScanned);
    std::vector<RunFingerprint> out;
    for (;;) {
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        RunFingerprint r;
        CORVANE_TRY_ASSIGN(r.id, records::row_get_i64(st, 0));
        CORVANE_TRY(config, records::row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(r.strat_ref_id, records::row_get_opt_i64(st, 2));
        CORVANE_TRY_ASSIGN(r.draft_id, records::row_get_opt_i64(st, 3));
        r.behaviour_fp = config_fingerprint(*config);
        out.push_back(std::move(r));
    }
    return out;
}

void tag_run(RunTags& tags, std::int64_t backtest_id, std::string reason, std::optional<std::int64_t> version_id) {
    RunTag& t = tags[backtest_id];
    if (std::find(t.reasons.begin(), t.reasons.end(), reason) == t.reasons.end()) t.reasons.push_back(std::move(reason));
    if (version_id) t.version_ids.insert(*version_id);
}

std::vector<Experiment> tagged_experiments(records::SharedDb& shared, RunTags tags) {
    std::vector<Experiment> out;
    if (tags.empty()) return out;
    records::assert_lock_free(shared);
    auto rows = backtest::list_backtest_runs(shared, static_cast<std::uint32_t>(kRecentRunsScanned));
    if (!rows) {
        LOG_WARN(kTarget, "the saved runs couldn't be read for a strategy page: {}", rows.error().message);
        return out;
    }
    for (auto& row : *rows) {
        auto it = tags.find(row.id);
        if (it == tags.end()) continue;
        Experiment e;
        e.run = std::move(row);
        e.reasons = std::move(it->second.reasons);
        e.version_ids.assign(it->second.version_ids.begin(), it->second.version_ids.end());
        tags.erase(it);
        out.push_back(std::move(e));
    }
    return out;
}

std::map<std::string, std::int64_t> versions_by_fingerprint_id(const std::vector<records::RuleVersion>& versions) {
    std::map<std::string, std::int64_t> out;
    for (const auto& v : versions) out[v.behaviour_fp] = v.id;
    return out;
}

std::map<std::string, std::pair<std::int64_t, std::string>> versions_by_fingerprint_label(
    const std::vector<records::RuleVersion>& versions) {
    std::map<std::string, std::pair<std::int64_t, std::string>> out;
    for (const auto& v : versions) out[v.behaviour_fp] = {v.id, fmt::format("v{}", v.version)};
    return out;
}

Result<std::vector<WalkForwardMatch>> walk_forwards_from_versions(
    sql::Db& db, const std::map<std::string, std::pair<std::int64_t, std::string>>& by_fingerprint, std::string_view noun) {
    std::vector<std::pair<std::int64_t, std::string>> specs;
    {
        CORVANE_TRY(lent, db.lease(kWfSpecsSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, kWalkForwardsScanned);
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(id, records::row_get_i64(st, 0));
            CORVANE_TRY(spec, records::row_get_string(st, 1));
            specs.emplace_back(*id, std::move(*spec));
        }
    }
    struct Kept {
        std::int64_t version_id;
        std::string label;
        std::vector<std::string> axes;
    };
    std::map<std::int64_t, Kept> kept;
    for (const auto& [id, text] : specs) {
        auto fp = wf_spec_fingerprint(text);
        if (!fp) continue;
        auto match = by_fingerprint.find(*fp);
        if (match == by_fingerprint.end()) continue;
        auto spec = parse_json(text);
        if (!spec) continue;
        Kept k{match->second.first, match->second.second, {}};
        if (auto axes = spec->find("axes"); axes != spec->end() && axes->is_array()) {
            for (const auto& a : *axes) {
                if (!a.is_object()) continue;
                auto target = a.find("target");
                if (target != a.end() && target->is_string()) k.axes.push_back(target->get<std::string>());
            }
        }
        kept.emplace(id, std::move(k));
    }
    std::vector<WalkForwardMatch> out;
    if (kept.empty()) return out;
    CORVANE_TRY(items, backtest::list_walk_forwards(db, static_cast<std::uint32_t>(kWalkForwardsScanned)));
    for (auto& item : *items) {
        auto it = kept.find(item.id);
        if (it == kept.end()) continue;
        WalkForwardMatch m;
        m.version_id = it->second.version_id;
        m.version_label = std::move(it->second.label);
        m.axes = std::move(it->second.axes);
        std::string tail;
        if (!m.axes.empty()) {
            tail = "; each window chose its own values of ";
            for (std::size_t i = 0; i < m.axes.size(); ++i) {
                if (i) tail += " and ";
                tail += m.axes[i];
            }
        }
        m.reason = noun.empty() ? fmt::format("It started from {}'s settings{}.", m.version_label, tail)
                                : fmt::format("It started from {} {}'s settings{}.", noun, m.version_label, tail);
        m.saved = std::move(item);
        kept.erase(it);
        out.push_back(std::move(m));
    }
    return out;
}

void write_lifecycle_summary(JsonWriter& w, const LifecycleSummary& s) {
    w.begin_object()
        .field("key", s.key)
        .field("state", s.state)
        .field("label", s.label)
        .field("since_ms", s.since_ms)
        .field("by", s.by)
        .end_object();
}

void write_run_draft(JsonWriter& w, const RunDraft& d) {
    w.begin_object().field("lineage_id", d.lineage_id).field("revision", d.revision).field("name", d.name).end_object();
}

void write_experiment(JsonWriter& w, const Experiment& e) {
    w.begin_object().key("run");
    backtest::write_backtest_run_row(w, e.run);
    w.key("reasons").strings(e.reasons).key("version_ids").begin_array();
    for (auto id : e.version_ids) w.value(static_cast<long long>(id));
    w.end_array().end_object();
}

void write_walk_forward_match(JsonWriter& w, const WalkForwardMatch& m) {
    w.begin_object().key("saved");
    backtest::write_wf_list_item(w, m.saved);
    w.field("version_id", m.version_id)
        .field("version_label", m.version_label)
        .key("axes")
        .strings(m.axes)
        .field("reason", m.reason)
        .end_object();
}

}  // namespace corvane::strategy_page
