#pragma once
// The trader's saved rules ("my rules"): one `rules` row as the `Rule` record, read forgivingly
// where its JSON columns are damaged, with the rule's paper statistics from the paper book.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/strategy_config.hpp"
#include "agents/rules/rule_runs.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::rules {

struct RulePaperStats {
    std::uint32_t scored = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    std::uint32_t running = 0;
    std::optional<double> avg_r;  // 2 decimals, halves away from zero
    double total_r = 0;

    bool operator==(const RulePaperStats&) const = default;
};

struct Rule {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string name;
    backtest_model::StrategyConfig config;
    std::vector<std::string> symbols;
    bool enabled = false;
    std::string mode;
    std::optional<std::int64_t> backtest_id;
    std::optional<std::int64_t> last_run_ms;
    std::optional<RuleRun> last_run;
    RulePaperStats paper;
};

// The strategy definition of a JSON text; only white space may follow the value.
Result<backtest_model::StrategyConfig> strategy_config_from_text(std::string_view text);
// The definition, or the default one when it did not read.
backtest_model::StrategyConfig strategy_config_or_default(const Result<backtest_model::StrategyConfig>& read);

// One row of "SELECT id, created_at, name, config, symbols, enabled, mode, backtest_id, last_run_ms,
// last_run": damaged JSON gives defaults; a column of the wrong storage class fails the row.
Result<Rule> rule_from_row(const sql::Stmt& row);
// Never fails: a database problem gives the empty record.
RulePaperStats rule_paper_stats(sql::Db& db, std::int64_t rule_id);

// By id (none when missing or when its row fails), and all in id order (failed rows left out).
std::optional<Rule> load_rule(sql::Db& db, std::int64_t id);
// The same, with a database error (or a row that does not read) as the error.
Result<std::optional<Rule>> read_rule(sql::Db& db, std::int64_t id);
std::vector<Rule> list_rules(sql::Db& db);

// The rule as the web UI gets it: id, created_at, name, config, symbols, enabled, mode,
// backtest_id, last_run_ms, last_run, paper.
std::string rule_json(const Rule& rule);

}  // namespace corvane::rules
