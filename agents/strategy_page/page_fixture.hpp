#pragma once
// Test, tool and benchmark fixture of the strategy page readers: writes rules, versions, saved
// runs, references, walk-forwards, holdout looks, lifecycle and criteria rows, shadow runs with
// lanes, trades and gaps, and closed trades with their entries and accounts, each with the
// statement its writer uses, on the real schema (its checks and triggers act). Rule versions go
// through the real writer. The caller holds the connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agents/backtest/walk_forward/records.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records/rule_versions.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page::testing {

// A strategy configuration; `tp_r` decides its behaviour, `symbol` does not.
inline std::string config_text(std::string_view name, double tp_r, std::string_view symbol = "EURUSD") {
    auto c = backtest_model::strategy_config_default();
    c.name = std::string(name);
    c.symbol = std::string(symbol);
    c.exits.tp_r = tp_r;
    return backtest_model::serialize_strategy_config(c);
}

class LabSeeder {
public:
    explicit LabSeeder(sql::Db& db) : db_(db) {}

    Result<std::int64_t> rule(std::string_view name, const std::string& config, std::optional<std::int64_t> backtest_id,
                              std::int64_t created_at = 1'700'000'000'000) {
        CORVANE_TRY(done, db_.run("INSERT INTO rules (created_at, name, config, symbols, enabled, mode, backtest_id) "
                                  "VALUES (?1, ?2, ?3, '[\"EURUSD\"]', 1, 'paper', ?4)",
                                  created_at, std::string(name), config, backtest_id));
        return db_.last_insert_rowid();
    }
    Status deleted_rule(std::int64_t rule_id, std::string_view name, std::int64_t deleted_ms) {
        return db_.run("INSERT INTO rules_deleted (rule_id, name, config, symbols, mode, enabled, backtest_id, created_at, "
                       "deleted_ms) VALUES (?1, ?2, '{}', '[]', 'paper', 0, NULL, 1, ?3)",
                       rule_id, std::string(name), deleted_ms);
    }
    Result<std::int64_t> version(std::int64_t rule_id, std::string_view name, const std::string& config,
                                 std::int64_t created_ms, std::string_view origin = "edited") {
        return records::insert_rule_version(db_, rule_id, name, config, created_ms, origin);
    }
    Status baseline(std::int64_t version_id, std::int64_t backtest_id) {
        return db_.run("INSERT OR REPLACE INTO rule_version_baselines (version_id, backtest_id, linked_ms, origin, snapshot, "
                       "compat) VALUES (?1, ?2, 1, 'run', '{}', '{}')",
                       version_id, backtest_id);
    }
    Status deployment(std::int64_t rule_id, std::int64_t version_id, std::string_view mode, std::string_view symbols,
                      std::int64_t enabled, std::int64_t from_ms, std::optional<std::int64_t> to_ms,
                      std::string_view reason) {
        return db_.run("INSERT INTO rule_deployments (rule_id, version_id, mode, symbols, enabled, account_id, from_ms, "
                       "to_ms, reason) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8)",
                       rule_id, version_id, std::string(mode), std::string(symbols), enabled, from_ms, to_ms,
                       std::string(reason));
    }
    Result<std::int64_t> backtest(std::string_view name, const std::string& config, std::optional<std::int64_t> ref_id = {},
                                  std::optional<std::int64_t> draft_id = {}, std::int64_t created_at = 1'700'000'000'000) {
        const std::string summary =
            R"({"stats":[12,7,5,58.3,1.5,-1,0.3,1.6,3.6,3.7,2,4.1,1.1,1.4,9,3,20,2.5,-1,1000,1037,1],"oos":[4,50,0.2,0.8,1.3],)"
            R"("verdict":"Promising"})";
        CORVANE_TRY(done, db_.run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result, shared, "
                                  "strat_ref_id, draft_id) VALUES (?1, ?2, 'EURUSD', 'H1', ?3, ?4, '{}', 0, ?5, ?6)",
                                  created_at, std::string(name), config, summary, ref_id, draft_id));
        return db_.last_insert_rowid();
    }
    Result<std::int64_t> draft(std::int64_t revision, const std::string& config) {
        CORVANE_TRY(lineage, db_.run("INSERT INTO strategy_lineages (created_ms, updated_ms) VALUES (1, 1)"));
        const std::int64_t lineage_id = db_.last_insert_rowid();
        CORVANE_TRY(done, db_.run("INSERT INTO strategy_drafts (lineage_id, revision, origin, description, response, config, "
                                  "config_hash, created_ms, updated_ms) VALUES (?1, ?2, 'described', 'd', '{}', ?3, 'h', 1, 1)",
                                  lineage_id, revision, config));
        return db_.last_insert_rowid();
    }
    Result<std::int64_t> strat_ref(std::string_view kind, std::string_view source_id, std::string_view version_id,
                                   std::string_view label) {
        const std::string hash = fmt::format("{:064}", ++refs_);
        CORVANE_TRY(done, db_.run("INSERT INTO strat_refs (kind, source_id, version_id, version_label, name_at_ref, snapshot, "
                                  "snapshot_hash, created_ms) VALUES (?1, ?2, ?3, ?4, 'ref', '{}', ?5, 1)",
                                  std::string(kind), std::string(source_id), std::string(version_id), std::string(label),
                                  hash));
        return db_.last_insert_rowid();
    }
    // A walk-forward of the given config text (unparsed into the settings' "config"), with an optional
    // holdout [from_t, to_t] and axes; `result` sizes the stored result text.
    Result<std::int64_t> walk_forward(std::string_view name, const std::string& spec_text, std::optional<std::int64_t> from_t,
                                      std::optional<std::int64_t> to_t, const std::string& result,
                                      std::int64_t created_ms = 1'700'000'000'000) {
        std::optional<std::string> holdout;
        if (from_t && to_t) {
            backtest::Holdout h;
            h.from = records::format_mt_time(*from_t);
            h.to = records::format_mt_time(*to_t);
            holdout = backtest::write_holdout(h);
        }
        CORVANE_TRY(done, db_.run("INSERT INTO walk_forwards (created_ms, name, symbol, tf, spec, result, holdout, "
                                  "holdout_from_t, holdout_to_t, sim_version, data_hash) VALUES (?1, ?2, 'EURUSD', 'H1', ?3, "
                                  "?4, ?5, ?6, ?7, 2, ?8)",
                                  created_ms, std::string(name), spec_text, result, holdout, from_t, to_t,
                                  std::string(64, 'a')));
        return db_.last_insert_rowid();
    }
    static std::string wf_spec(const std::string& config, const std::vector<std::string>& axes_json = {}) {
        std::string axes = "[";
        for (std::size_t i = 0; i < axes_json.size(); ++i) axes += (i ? "," : "") + axes_json[i];
        axes += "]";
        return fmt::format(R"({{"config":{},"axes":{},"objective":"expectancy_r"}})", config, axes);
    }
    static std::string wf_result(double expectancy, std::size_t pad_windows = 0) {
        backtest::WfResult r;
        r.spec.objective = "expectancy_r";
        r.spec.windows = 4;
        r.oos = {12, 58.3, expectancy, expectancy * 12, 1.6};
        r.span_from = "2020.01.01 00:00";
        r.span_to = "2020.01.07 00:00";
        r.verdict = "Holds up out of sample.";
        r.sim_version = 2;
        r.data_hash = std::string(64, 'a');
        for (std::size_t i = 0; i < pad_windows; ++i) {
            backtest::WfWindow w;
            w.index = static_cast<std::uint32_t>(i + 1);
            w.train_from = w.train_to = w.test_from = w.test_to = "2020.01.01 00:00";
            r.windows.push_back(w);
        }
        return backtest::write_wf_result(r);
    }
    Status holdout_view(std::int64_t wf_id, std::int64_t from_t, std::int64_t to_t, std::int64_t viewed_ms) {
        return db_.run("INSERT INTO holdout_views (kind, wf_id, symbol, tf, from_t, to_t, viewed_ms) VALUES ('walk_forward', "
                       "?1, 'EURUSD', 'H1', ?2, ?3, ?4)",
                       wf_id, from_t, to_t, viewed_ms);
    }
    // `checks` off lets a row hold what the schema refuses (an unknown state), as a damaged file may.
    Status lifecycle(std::string_view key, std::string_view name, std::string_view state, std::optional<std::string> cap,
                     std::int64_t at_ms, std::string_view by = "user", bool checks = true) {
        if (!checks) {
            CORVANE_TRY(off, db_.exec("PRAGMA ignore_check_constraints = ON"));
        }
        auto done = db_.run("INSERT INTO strategy_lifecycle (key, name, state, prev_state, by_who, reason, cap, criteria_id, "
                            "evidence, at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                            std::string(key), std::string(name), std::string(state), nullptr, std::string(by),
                            std::string(""), cap, nullptr, std::string("{}"), at_ms);
        if (!checks) {
            CORVANE_TRY(on, db_.exec("PRAGMA ignore_check_constraints = OFF"));
        }
        return done;
    }
    Status criteria(std::string_view key, std::string_view criteria, std::string_view holdout, std::int64_t created_ms) {
        return db_.run("INSERT INTO strategy_criteria (key, criteria, holdout, created_ms) VALUES (?1, ?2, ?3, ?4)",
                       std::string(key), std::string(criteria), std::string(holdout), created_ms);
    }
    Result<std::int64_t> shadow_run(std::string_view kind, std::string_view name, std::optional<std::int64_t> rule_id,
                                    std::optional<std::int64_t> version_id, std::string_view tf, std::int64_t start_time,
                                    std::string expect = "{}", std::optional<std::string> market_costs = {},
                                    std::int64_t created_ms = 1'700'000'000'000) {
        CORVANE_TRY(done, db_.run("INSERT INTO shadow_runs (kind, name, rule_id, version_id, config, config_hash, symbols, tf, "
                                  "start_time, start_note, expect, created_ms, app_version, sim_version, market_costs) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                                  std::string(kind), std::string(name), rule_id, version_id, config_text(name, 2),
                                  std::string(64, 'c'), std::string(R"(["EURUSD"])"), std::string(tf), start_time,
                                  std::string("started on the next bar"), expect, created_ms, std::string("0.5.76"),
                                  std::int64_t{2}, market_costs));
        return db_.last_insert_rowid();
    }
    Status stop_shadow(std::int64_t run_id, std::int64_t at_ms) {
        return db_.run("UPDATE shadow_runs SET stopped_ms = ?2 WHERE id = ?1 AND stopped_ms IS NULL", run_id, at_ms);
    }
    Status lane(std::int64_t run_id, std::string_view symbol, std::string_view state, std::optional<std::int64_t> last_bar,
                std::optional<std::int64_t> step_ms) {
        return db_.run("INSERT INTO shadow_lanes (run_id, symbol, state, last_bar, last_step_ms) VALUES (?1, ?2, ?3, ?4, ?5) "
                       "ON CONFLICT (run_id, symbol) DO UPDATE SET state = excluded.state, last_bar = "
                       "COALESCE(excluded.last_bar, shadow_lanes.last_bar), last_step_ms = excluded.last_step_ms",
                       run_id, std::string(symbol), std::string(state), last_bar, step_ms);
    }
    Status shadow_trade(std::int64_t run_id, std::int64_t entry_time, double r) {
        return db_.run("INSERT OR IGNORE INTO shadow_trades (run_id, symbol, side, entry_time, exit_time, entry, exit, stop, "
                       "target, r, pnl_pct, bars, reason, mfe_r, mae_r, caught_up, recorded_ms) VALUES (?1, 'EURUSD', "
                       "'buy', ?2, ?2, 1.1, 1.1, 1.09, 1.12, ?3, 0, 3, 'target', 0, 0, 0, 1)",
                       run_id, entry_time, r);
    }
    Status gap(std::int64_t run_id, std::string_view kind, std::int64_t from_time, std::int64_t bars) {
        return db_.run("INSERT OR IGNORE INTO shadow_gaps (run_id, symbol, kind, from_time, to_time, bars, recorded_ms) "
                       "VALUES (?1, 'EURUSD', ?2, ?3, ?4, ?5, 1)",
                       run_id, std::string(kind), from_time, from_time + bars * 3600, bars);
    }
    Status account(std::int64_t id, std::string_view currency) {
        return db_.run("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES "
                       "(?1, 'MT5', 'Demo', ?2, ?3, 'sync', 1)",
                       id, fmt::format("{}", id), std::string(currency));
    }
    // A closed trade with profit `net` (swap and commission 0), attributed to `ref_id` when given:
    // through its entry for the states an entry records ("captured", "recovered"), else through a
    // correction on the trade ("selected_after_entry", "assigned_after_close").
    Status closed_trade(std::int64_t id, std::int64_t account_id, double net, std::int64_t close_ms,
                        std::optional<std::int64_t> ref_id, std::string_view state = "captured",
                        std::string_view status = "active") {
        CORVANE_TRY(t, db_.run("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                               "close_price, profit, open_ms, close_ms, seen_ms, status) VALUES (?1, ?2, 'ticket', ?1, "
                               "'EURUSD', 'BUY', 1, 1, 1, ?3, 1, ?4, 1, ?5)",
                               id, account_id, net, close_ms, std::string(status)));
        if (!ref_id) return {};
        const bool on_entry = state == "captured" || state == "recovered";
        CORVANE_TRY(e, db_.run("INSERT INTO strat_entries (account_id, ns, open_ticket, opened_ms, channel, captured_ref_id, "
                               "captured_state, created_ms) VALUES (?1, 'mt4_ticket', ?2, 1, 'rule', ?3, ?4, 1)",
                               account_id, id, on_entry ? ref_id : std::nullopt,
                               std::string(on_entry ? state : std::string_view("not_recorded"))));
        CORVANE_TRY(p, db_.run("INSERT INTO strat_pieces (trade_id, entry_id, link, linked_ms) VALUES (?1, ?2, 'own_ticket', 1)",
                               id, db_.last_insert_rowid()));
        if (on_entry) return {};
        return db_.run("INSERT INTO strat_assertions (target, target_id, state, ref_id, by, at_ms) VALUES ('trade', ?1, ?2, "
                       "?3, 'user', 1)",
                       id, std::string(state), *ref_id);
    }
    Status identity_conflict(std::int64_t account_id, std::int64_t trade_id) {
        return db_.run("INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, status, "
                       "created_ms) VALUES (?1, 'key_mismatch', ?2, '{}', '{}', 'open', 1)",
                       account_id, fmt::format("[{}]", trade_id));
    }

private:
    sql::Db& db_;
    int refs_ = 0;
};

}  // namespace corvane::strategy_page::testing
