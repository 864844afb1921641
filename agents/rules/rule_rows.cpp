#include "agents/rules/rule_rows.hpp"

#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"

namespace corvane::rules {
namespace {

constexpr std::string_view kColumns =
    "SELECT id, created_at, name, config, symbols, enabled, mode, backtest_id, last_run_ms, last_run FROM rules ";

double cents(double x) { return std::round(x * 100) / 100; }

}  // namespace

Result<backtest_model::StrategyConfig> strategy_config_from_text(std::string_view text) {
    return backtest_model::read_strategy_config(text);
}

backtest_model::StrategyConfig strategy_config_or_default(const Result<backtest_model::StrategyConfig>& read) {
    return read ? *read : backtest_model::strategy_config_default();
}

Result<Rule> rule_from_row(const sql::Stmt& st) {
    using namespace records;
    CORVANE_TRY(config, row_get_string(st, 3));
    CORVANE_TRY(symbols, row_get_string(st, 4));
    CORVANE_TRY(last_run, row_get_opt_string(st, 9));
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(created, row_get_i64(st, 1));
    CORVANE_TRY(name, row_get_string(st, 2));
    Rule r;
    r.config = strategy_config_or_default(strategy_config_from_text(*config));
    r.symbols = json_parse_string_list(*symbols).value_or(std::vector<std::string>{});
    CORVANE_TRY(enabled, row_get_i64(st, 5));
    CORVANE_TRY(mode, row_get_string(st, 6));
    CORVANE_TRY(backtest, row_get_opt_i64(st, 7));
    CORVANE_TRY(run_ms, row_get_opt_i64(st, 8));
    r.id = *id;
    r.created_at = *created;
    r.name = std::move(*name);
    r.enabled = *enabled != 0;
    r.mode = std::move(*mode);
    r.backtest_id = *backtest;
    r.last_run_ms = *run_ms;
    if (*last_run) r.last_run = rule_run_from_text(**last_run);
    return r;
}

RulePaperStats rule_paper_stats(sql::Db& db, std::int64_t rule_id) {
    auto lent = db.lease(
        "SELECT COUNT(outcome), COALESCE(SUM(outcome = 'win'), 0), COALESCE(SUM(outcome = 'loss'), 0), "
        "COALESCE(SUM(outcome IS NULL), 0),\n"
        "AVG(CASE WHEN outcome IN ('win', 'loss', 'timeout') THEN r END), "
        "COALESCE(SUM(CASE WHEN outcome IN ('win', 'loss', 'timeout') THEN r END), 0)\n"
        "FROM paper_signals WHERE rule_id = ?1");
    if (!lent) return {};
    auto& st = lent->stmt();
    st.bind_all(rule_id);
    auto row = st.step();
    if (!row || !*row) return {};
    using namespace records;
    auto scored = row_get_u32(st, 0);
    auto wins = row_get_u32(st, 1);
    auto losses = row_get_u32(st, 2);
    auto running = row_get_u32(st, 3);
    auto avg = row_get_opt_f64(st, 4);
    auto total = row_get_f64(st, 5);
    if (!scored || !wins || !losses || !running || !avg || !total) return {};
    RulePaperStats s{*scored, *wins, *losses, *running, std::nullopt, cents(*total)};
    if (*avg) s.avg_r = cents(**avg);
    return s;
}

std::optional<Rule> load_rule(sql::Db& db, std::int64_t id) {
    auto r = read_rule(db, id);
    if (!r) return std::nullopt;
    return std::move(*r);
}

Result<std::optional<Rule>> read_rule(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(lent, db.lease(std::string(kColumns) + "WHERE id = ?1"));
    auto& st = lent->stmt();
    st.bind_all(id);
    CORVANE_TRY(row, st.step());
    if (!*row) return std::optional<Rule>{};
    CORVANE_TRY(r, rule_from_row(st));
    r->paper = rule_paper_stats(db, r->id);
    return std::optional<Rule>{std::move(*r)};
}

std::vector<Rule> list_rules(sql::Db& db) {
    std::vector<Rule> out;
    {
        auto lent = db.lease(std::string(kColumns) + "ORDER BY id");
        if (!lent) return out;
        auto& st = lent->stmt();
        while (true) {
            auto more = st.step();
            if (!more || !*more) break;
            if (auto r = rule_from_row(st)) out.push_back(std::move(*r));
        }
    }
    for (auto& r : out) r.paper = rule_paper_stats(db, r.id);
    return out;
}

std::string rule_json(const Rule& r) {
    JsonWriter w;
    w.begin_object().field("id", r.id).field("created_at", r.created_at).field("name", r.name);
    w.key("config").raw(backtest_model::serialize_strategy_config(r.config));
    w.key("symbols").strings(r.symbols);
    w.field("enabled", r.enabled).field("mode", r.mode).field("backtest_id", r.backtest_id);
    w.field("last_run_ms", r.last_run_ms).key("last_run");
    if (r.last_run) w.raw(rule_run_text(*r.last_run));
    else w.null();
    w.key("paper").begin_object().field("scored", r.paper.scored).field("wins", r.paper.wins);
    w.field("losses", r.paper.losses).field("running", r.paper.running).field("avg_r", r.paper.avg_r);
    w.field("total_r", r.paper.total_r).end_object();
    w.end_object();
    return w.take();
}

}  // namespace corvane::rules
