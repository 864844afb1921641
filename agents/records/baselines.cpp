#include "agents/records/baselines.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/records/packages.hpp"
#include "agents/records/rule_versions.hpp"
#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

using corvane::records::Snapshot;

namespace corvane::json_io {

#define OPT(m) CORVANE_FIELD(Snapshot, m)
template <>
struct RecordDef<Snapshot> {
    static constexpr std::string_view name = "Snapshot";
    static Snapshot defaults() { return Snapshot{}; }
    static std::span<const FieldDef<Snapshot>> fields() {
        static const FieldDef<Snapshot> f[] = {
            OPT(backtest_id), OPT(run_name),  OPT(run_created_ms), OPT(draft_id),    OPT(config),
            OPT(behaviour_fp), OPT(symbol),   OPT(timeframe),      OPT(first),       OPT(last),
            OPT(bars_tested), OPT(years),     OPT(trades),         OPT(stats),       OPT(in_sample),
            OPT(out_of_sample), OPT(split_time), OPT(oos_pct),     OPT(costs),       OPT(cost_effect),
            OPT(warnings),    OPT(verdict),   OPT(assumptions),    OPT(trust),       OPT(provenance),
            OPT(realized_dd_r), OPT(trades_per_month),
        };
        return f;
    }
};
#undef OPT

}  // namespace corvane::json_io

namespace corvane::records {
namespace {

namespace bm = backtest_model;

std::string clean_upper(std::string_view s) { return text::to_upper_unicode(text::trim(s)); }

}  // namespace

std::string snapshot_to_json(const Snapshot& s) { return json_io::write_text(s, false, NumberForm::Stored); }

std::optional<Snapshot> snapshot_from_json(std::string_view text) {
    auto r = json_io::read_text<Snapshot>(text);
    if (!r) return std::nullopt;
    return std::move(*r);
}

double realized_dd_r(const std::vector<bm::Trade>& trades) {
    double sum = 0, peak = 0, worst = 0;
    for (const auto& t : trades) {
        sum += t.r;
        peak = std::max(peak, sum);
        worst = std::max(worst, peak - sum);
    }
    return text::round_dp(worst, 2);
}

Snapshot snapshot_of_run(std::int64_t backtest_id, std::string run_name, std::int64_t run_created_ms,
                         std::optional<std::int64_t> draft_id, const bm::BacktestResult& r) {
    Snapshot s;
    s.backtest_id = backtest_id;
    s.run_name = std::move(run_name);
    s.run_created_ms = run_created_ms;
    s.draft_id = draft_id;
    s.config = bm::strategy_config_to_value(r.config);
    s.behaviour_fp = bm::behaviour_fingerprint(s.config);
    s.symbol = clean_upper(r.config.symbol);
    s.timeframe = clean_upper(r.config.timeframe);
    s.first = r.first;
    s.last = r.last;
    s.bars_tested = r.bars_tested;
    s.years = r.stats.years;
    s.trades = r.stats.trades;
    s.stats = r.stats;
    s.in_sample = r.in_sample;
    s.out_of_sample = r.out_of_sample;
    s.split_time = r.split_time;
    s.oos_pct = r.config.oos_pct;
    s.costs = r.config.costs;
    if (r.costs)
        s.cost_effect = bm::CostEffect{r.costs->gross_expectancy_r, r.costs->net_expectancy_r, r.costs->round_trip_points,
                                       r.costs->cost_share_pct};
    s.warnings = r.warnings;
    s.verdict = r.verdict;
    s.assumptions = r.assumptions;
    if (r.robustness) {
        const auto& rb = *r.robustness;
        s.trust = bm::Trust{rb.grade,           rb.confidence,         rb.windows, rb.positive_windows,
                            rb.windows_adequate, rb.oos_efficiency_pct, rb.double_cost_expectancy_r};
        s.trades_per_month = rb.expect.trades_per_month;
    }
    s.provenance = r.provenance;
    s.realized_dd_r = realized_dd_r(r.trades);
    return s;
}

RunFacts run_facts_from_snapshot(const Snapshot& s) {
    RunFacts f;
    f.symbol = s.symbol;
    f.config = s.config;
    f.oos_pct = s.oos_pct;
    f.trades = s.trades;
    f.oos_trades = s.out_of_sample.trades;
    return f;
}

Compat compat_verdict(const Json& version_config, const RuleSymbols& symbols, const RunFacts& run) {
    std::vector<std::string> differing;
    if (bm::behaviour_fingerprint(version_config) != bm::behaviour_fingerprint(run.config))
        differing = bm::behaviour_diff(version_config, run.config);
    return compat_verdict(differing, symbols, run);
}

Result<std::optional<BaselineView>> load_rule_baseline(sql::Db& db, std::int64_t version_id,
                                                       const std::optional<std::vector<std::string>>& watchlist) {
    CORVANE_TRY(st, db.prepare("SELECT backtest_id, linked_ms, origin, snapshot, compat, run_deleted_ms FROM "
                               "rule_version_baselines WHERE version_id = ?1"));
    st->bind(1, version_id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<BaselineView>{};
    BaselineView v;
    v.version_id = version_id;
    v.backtest_id = st->int64(0);
    v.linked_ms = st->int64(1);
    v.origin = st->text(2);
    v.snapshot = snapshot_from_json(st->text(3)).value_or(Snapshot{});
    v.compat_at_link = compat_from_json(st->text(4)).value_or(Compat{});
    v.run_deleted_ms = st->int64_or_null(5);
    st = sql::Stmt();
    if (v.run_deleted_ms) {
        v.run_exists = false;
    } else {
        CORVANE_TRY(exists, db.query_int("SELECT EXISTS(SELECT 1 FROM backtests WHERE id = ?1)", v.backtest_id));
        v.run_exists = exists->value_or(0) != 0;
    }
    CORVANE_TRY(version, rule_version_by_id(db, version_id));
    Compat now;
    if (!*version) {
        now = unavailable_compat("The version no longer exists.");
    } else {
        CORVANE_TRY(symbols, rule_symbols_for_version(db, version_id, watchlist));
        now = compat_verdict((*version)->config, *symbols, run_facts_from_snapshot(v.snapshot));
    }
    if (!v.run_exists) {
        Compat gone;
        gone.state = "unavailable";
        gone.reasons.push_back(
            fmt::format("The original run (#{}) was deleted; what it measured is kept below.", v.backtest_id));
        gone.reasons.insert(gone.reasons.end(), now.reasons.begin(), now.reasons.end());
        gone.differing = now.differing;
        gone.untested_symbols = now.untested_symbols;
        gone.snapshot_state = now.state;
        now = std::move(gone);
    }
    v.compat = std::move(now);
    CORVANE_TRY(note, rerun_note(db, v.backtest_id, v.run_exists));
    v.repeatable = note->exact;
    v.reproducibility = std::move(note->text);
    return std::optional<BaselineView>{std::move(v)};
}

Result<RuleDeployOutcome> deploy_rule_version(sql::Db& db, const RuleDeployInput& in) {
    return in_savepoint(db, [&]() -> Result<RuleDeployOutcome> {
        auto parsed = parse_json(in.config);
        const std::string fp = bm::behaviour_fingerprint(parsed ? *parsed : Json(nullptr));
        RuleDeployOutcome out;
        CORVANE_TRY(latest, latest_rule_version(db, in.rule_id));
        const bool had_version = latest->has_value();
        if (!had_version || (*latest)->behaviour_fp != fp) {
            const std::string origin = had_version && in.origin == "created" ? "edited" : in.origin;
            CORVANE_TRY(id, insert_rule_version(db, in.rule_id, in.name, in.config, in.at_ms, origin));
            out.version_id = *id;
            out.version_created = true;
        } else {
            out.version_id = (*latest)->id;
        }
        const std::vector<std::string> symbols = normalize_symbol_list(in.symbols);
        CORVANE_TRY(open, active_rule_deployment(db, in.rule_id));
        std::vector<std::string> reasons;
        if (!*open) {
            reasons.push_back(had_version ? "version" : "created");
        } else {
            const RuleDeployment& d = **open;
            if (d.version_id != out.version_id) reasons.push_back("version");
            if (d.mode != in.mode) reasons.push_back("mode");
            if (d.symbols != symbols) reasons.push_back("symbols");
            if (d.enabled != in.enabled) reasons.push_back("enabled");
            if (in.account && d.account_id != in.account) reasons.push_back("account");
        }
        if (reasons.empty()) return out;
        std::string symbols_json;
        json_write_strings(symbols, symbols_json);
        CORVANE_TRY(written1, db.run("UPDATE rule_deployments SET to_ms = ?2 WHERE rule_id = ?1 AND to_ms IS NULL",
                                  in.rule_id, in.at_ms));
        CORVANE_TRY(written2, db.run("INSERT INTO rule_deployments (rule_id, version_id, mode, symbols, enabled, account_id, "
                                  "from_ms, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                  in.rule_id, out.version_id, in.mode, symbols_json, in.enabled, in.account, in.at_ms,
                                  text::strings_join(reasons, ",")));
        out.deployed = true;
        return out;
    });
}

Result<std::optional<BaselineView>> link_rule_baseline(sql::Db& db, std::int64_t version_id, std::int64_t backtest_id,
                                                       std::int64_t linked_ms, std::string_view origin,
                                                       const std::optional<std::vector<std::string>>& watchlist) {
    using Out = std::optional<BaselineView>;
    return in_savepoint(db, [&]() -> Result<Out> {
        CORVANE_TRY(version, rule_version_by_id(db, version_id));
        if (!*version) return Out{};
        CORVANE_TRY(st, db.prepare("SELECT created_at, name, result, draft_id FROM backtests WHERE id = ?1"));
        st->bind(1, backtest_id);
        CORVANE_TRY(has, st->step());
        if (!*has) return Out{};
        const std::int64_t created = st->int64(0);
        std::string name = st->text(1);
        auto result = bm::backtest_result_from_json(st->text(2));
        const auto draft = st->int64_or_null(3);
        st = sql::Stmt();
        if (!result) return Out{};
        const Snapshot snap = snapshot_of_run(backtest_id, std::move(name), created, draft, *result);
        CORVANE_TRY(symbols, rule_symbols_for_version(db, version_id, watchlist));
        const Compat compat = compat_verdict((*version)->config, *symbols, run_facts_from_snapshot(snap));
        CORVANE_TRY(written3, db.run("INSERT OR REPLACE INTO rule_version_baselines (version_id, backtest_id, linked_ms, "
                                  "origin, snapshot, compat, run_deleted_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)",
                                  version_id, backtest_id, linked_ms, origin, snapshot_to_json(snap),
                                  compat_to_json(compat)));
        CORVANE_TRY(written4, db.run("INSERT INTO rule_baseline_log (version_id, backtest_id, action, at_ms, detail) "
                                  "VALUES (?1, ?2, 'link', ?3, ?4)",
                                  version_id, backtest_id, linked_ms, fmt::format("{}: {}", origin, compat.state)));
        return load_rule_baseline(db, version_id, watchlist);
    });
}

Status backfill_rule_versions(sql::Db& db, std::int64_t now_ms) {
    struct RuleRow {
        std::int64_t id;
        std::string name, config, symbols;
        std::int64_t enabled;
        std::string mode;
        std::optional<std::int64_t> backtest_id;
    };
    std::vector<RuleRow> rules;
    {
        CORVANE_TRY(st, db.prepare("SELECT id, name, config, symbols, enabled, mode, backtest_id FROM rules ORDER BY id"));
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(id, row_get_i64(*st, 0));
            CORVANE_TRY(name, row_get_string(*st, 1));
            CORVANE_TRY(config, row_get_string(*st, 2));
            CORVANE_TRY(symbols, row_get_string(*st, 3));
            CORVANE_TRY(enabled, row_get_i64(*st, 4));
            CORVANE_TRY(mode, row_get_string(*st, 5));
            CORVANE_TRY(backtest, row_get_opt_i64(*st, 6));
            rules.push_back(RuleRow{*id, std::move(*name), std::move(*config), std::move(*symbols), *enabled,
                                    std::move(*mode), *backtest});
        }
    }
    for (const auto& rule : rules) {
        RuleDeployInput in;
        in.rule_id = rule.id;
        in.name = rule.name;
        in.config = rule.config;
        if (auto list = json_parse_string_list(rule.symbols)) in.symbols = std::move(*list);
        in.mode = rule.mode;
        in.enabled = rule.enabled != 0;
        in.at_ms = now_ms;
        in.origin = "upgrade";
        CORVANE_TRY(outcome, deploy_rule_version(db, in));
        CORVANE_TRY(written5, 
            db.run("UPDATE rule_deployments SET reason = 'upgrade' WHERE rule_id = ?1 AND to_ms IS NULL", rule.id));
        if (rule.backtest_id) {
            CORVANE_TRY(linked, link_rule_baseline(db, outcome->version_id, *rule.backtest_id, now_ms, "upgrade",
                                                   std::nullopt));
            (void)linked;
        }
    }
    return {};
}

}  // namespace corvane::records
