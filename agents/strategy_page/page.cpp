#include "agents/strategy_page/page.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records/text_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page {

namespace {

constexpr std::string_view kDeletedSql = "SELECT name, deleted_ms FROM rules_deleted WHERE rule_id = ?1";
constexpr std::string_view kBaselinesSql =
    "SELECT b.version_id, b.backtest_id FROM rule_version_baselines b JOIN rule_versions v ON v.id = b.version_id "
    "WHERE v.rule_id = ?1";
constexpr std::string_view kRuleRefsSql = "SELECT id, version_id FROM strat_refs WHERE kind = 'rule' AND source_id = ?1";

struct Locked {
    std::vector<records::RuleVersion> versions;
    std::optional<std::pair<std::string, std::int64_t>> deleted;  // name, deleted_ms
    std::optional<records::RuleDeployment> deployment;
    std::map<std::int64_t, std::optional<LifecycleSummary>> lifecycles;
    RunTags tags;
    std::optional<RunDraft> described;
    std::vector<WalkForwardMatch> walk_forwards;
};

// Steps that read under one hold of the lock.
Result<Locked> read_locked(sql::Db& db, std::int64_t rule_id, const std::optional<rules::Rule>& rule) {
    Locked l;
    CORVANE_TRY_ASSIGN(l.versions, records::list_rule_versions(db, rule_id));
    {
        CORVANE_TRY(lent, db.lease(kDeletedSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, rule_id);
        CORVANE_TRY(has, st.step());
        if (*has) {
            CORVANE_TRY(name, records::row_get_string(st, 0));
            CORVANE_TRY(ms, records::row_get_i64(st, 1));
            l.deleted = std::make_pair(std::move(*name), *ms);
        }
    }
    CORVANE_TRY_ASSIGN(l.deployment, records::active_rule_deployment(db, rule_id));
    std::map<std::int64_t, std::int64_t> numbers;
    for (const auto& v : l.versions) {
        CORVANE_TRY(summary, lifecycle_summary(db, fmt::format("rule_version:{}", v.id)));
        l.lifecycles[v.id] = std::move(*summary);
        numbers[v.id] = v.version;
    }
    auto number = [&](std::int64_t vid) {
        auto it = numbers.find(vid);
        return it == numbers.end() ? std::int64_t{0} : it->second;
    };
    {
        CORVANE_TRY(lent, db.lease(kBaselinesSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, rule_id);
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(vid, records::row_get_i64(st, 0));
            CORVANE_TRY(bt, records::row_get_i64(st, 1));
            tag_run(l.tags, *bt, fmt::format("The baseline of v{}", number(*vid)), *vid);
        }
    }
    if (rule && rule->backtest_id) {
        std::optional<std::int64_t> oldest;
        if (!l.versions.empty()) oldest = l.versions.front().id;
        tag_run(l.tags, *rule->backtest_id, "The rule was made from this run", oldest);
        CORVANE_TRY_ASSIGN(l.described, draft_of_run(db, *rule->backtest_id));
    }
    std::map<std::int64_t, std::string> refs;
    {
        CORVANE_TRY(lent, db.lease(kRuleRefsSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, fmt::format("{}", rule_id));
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(id, records::row_get_i64(st, 0));
            CORVANE_TRY(vid, records::row_get_string(st, 1));
            refs[*id] = std::move(*vid);
        }
    }
    const auto by_fp = versions_by_fingerprint_id(l.versions);
    CORVANE_TRY(recent, recent_run_fingerprints(db));
    for (const auto& run : *recent) {
        if (run.strat_ref_id) {
            if (auto it = refs.find(*run.strat_ref_id); it != refs.end()) {
                if (auto vid = parse_decimal_i64(it->second))
                    tag_run(l.tags, run.id, fmt::format("Saved as a test of v{} exactly", number(*vid)), *vid);
            }
        }
        if (run.behaviour_fp) {
            if (auto it = by_fp.find(*run.behaviour_fp); it != by_fp.end())
                tag_run(l.tags, run.id,
                        fmt::format("Same behaviour as v{} (its settings match; the symbol, dates, costs and risk may differ)",
                                    number(it->second)),
                        it->second);
        }
    }
    CORVANE_TRY_ASSIGN(l.walk_forwards, walk_forwards_from_versions(db, versions_by_fingerprint_label(l.versions), "version"));
    return l;
}

}  // namespace

Result<RulePage> rule_page(records::SharedDb& shared, std::int64_t rule_id) {
    records::assert_lock_free(shared);
    RulePage page;
    page.rule_id = rule_id;
    page.key = records::strategy_source_key({records::StrategySource::Kind::Rule, rule_id});
    {
        // A failed read ends the page rather than showing a live rule as gone.
        auto guard = shared.lock();
        CORVANE_TRY_ASSIGN(page.rule, rules::read_rule(guard.db(), rule_id));
    }
    Locked l;
    {
        auto guard = shared.lock();
        CORVANE_TRY_ASSIGN(l, read_locked(guard.db(), rule_id, page.rule));
    }
    if (!page.rule && l.versions.empty()) return fail("That rule isn't in your records.");
    if (page.rule) page.name = page.rule->name;
    else if (l.deleted) page.name = l.deleted->first;
    else page.name = l.versions.back().name_at_creation;

    CORVANE_TRY(all_shadows, shadow::list_shadow_summaries(shared));
    for (auto& s : *all_shadows)
        if (s.run.rule_id == rule_id) page.shadows.push_back(std::move(s));

    page.experiments = tagged_experiments(shared, std::move(l.tags));
    CORVANE_TRY_ASSIGN(page.attribution, attribute_closed_trades(shared, "rule", fmt::format("{}", rule_id)));

    std::vector<std::int64_t> ids;
    for (const auto& v : l.versions) ids.push_back(v.id);
    CORVANE_TRY(evidence, version_evidence(shared, ids));
    page.gate = lifecycle::deployment_note(
        shared, l.versions.empty() ? std::string() : fmt::format("rule_version:{}", l.versions.back().id));

    const Json* previous = nullptr;
    for (const auto& v : l.versions) {
        RulePageVersion pv;
        pv.id = v.id;
        pv.version = v.version;
        pv.created_ms = v.created_ms;
        pv.origin = v.origin;
        pv.current = v.id == l.versions.back().id;
        pv.behaviour_fp = v.behaviour_fp;
        pv.config = v.config;
        if (previous) pv.changes = behaviour_changes(*previous, v.config);
        previous = &v.config;
        pv.lifecycle = l.lifecycles[v.id];
        pv.shadows = static_cast<std::uint64_t>(std::count_if(page.shadows.begin(), page.shadows.end(),
                                                              [&](const auto& s) { return s.run.version_id == v.id; }));
        const std::string vid = fmt::format("{}", v.id);
        for (const auto& av : page.attribution.versions)
            if (av.version_id == vid) pv.records = av.records;
        pv.experiments = static_cast<std::uint64_t>(std::count_if(page.experiments.begin(), page.experiments.end(), [&](const auto& e) {
            return std::find(e.version_ids.begin(), e.version_ids.end(), v.id) != e.version_ids.end();
        }));
        if (auto it = evidence->find(v.id); it != evidence->end()) {
            pv.evidence = std::move(it->second);
            evidence->erase(it);
        }
        page.versions.push_back(std::move(pv));
    }
    std::reverse(page.versions.begin(), page.versions.end());

    page.deployment = std::move(l.deployment);
    page.described = std::move(l.described);
    page.walk_forwards = std::move(l.walk_forwards);
    page.notes.push_back(fmt::format(
        "Experiments: the newest {} saved runs and {} walk-forwards are compared with this rule's versions. Sweeps and "
        "batch runs aren't saved (data not stored), so they never appear here.",
        kRecentRunsScanned, kWalkForwardsScanned));
    if (l.deleted)
        page.notes.emplace_back("This rule was deleted: its versions, tests and records are kept and shown read-only.");
    if (!page.rule && l.deleted) page.deleted_ms = l.deleted->second;
    return page;
}

std::string rule_page_json(const RulePage& p) {
    JsonWriter w;
    w.begin_object()
        .field("key", p.key)
        .field("rule_id", p.rule_id)
        .field("name", p.name)
        .field("deleted_ms", p.deleted_ms)
        .key("rule");
    if (p.rule) w.raw(rules::rule_json(*p.rule));
    else w.null();
    w.key("versions").begin_array();
    for (const auto& v : p.versions) {
        w.begin_object()
            .field("id", v.id)
            .field("version", v.version)
            .field("created_ms", v.created_ms)
            .field("origin", v.origin)
            .field("current", v.current)
            .field("behaviour_fp", v.behaviour_fp)
            .field("config", v.config)
            .key("changes");
        write_setting_changes(w, v.changes);
        w.key("lifecycle");
        if (v.lifecycle) write_lifecycle_summary(w, *v.lifecycle);
        else w.null();
        w.field("shadows", v.shadows).field("records", v.records).field("experiments", v.experiments).key("evidence");
        if (v.evidence) write_version_evidence(w, *v.evidence);
        else w.null();
        w.end_object();
    }
    w.end_array().key("deployment");
    if (p.deployment) records::write_rule_deployment(w, *p.deployment);
    else w.null();
    w.key("gate");
    lifecycle::write_deployment_note(w, p.gate);
    w.key("described");
    if (p.described) write_run_draft(w, *p.described);
    else w.null();
    w.key("experiments").begin_array();
    for (const auto& e : p.experiments) write_experiment(w, e);
    w.end_array().key("walk_forwards").begin_array();
    for (const auto& m : p.walk_forwards) write_walk_forward_match(w, m);
    w.end_array().key("shadows").begin_array();
    for (const auto& s : p.shadows) shadow::write_shadow_summary(w, s);
    w.end_array().key("attribution");
    write_strategy_attribution(w, p.attribution);
    w.key("notes").strings(p.notes).end_object();
    return w.take();
}

}  // namespace corvane::strategy_page
