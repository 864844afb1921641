#include "agents/backtest/runs/results_store.hpp"

#include <set>
#include <tuple>

#include <fmt/format.h>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

using backtest_model::BacktestResult;

namespace {

constexpr std::string_view kInsertRun =
    "INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result, draft_id) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8)";
constexpr std::string_view kSharedRuns = "SELECT result FROM backtests WHERE shared = 1 ORDER BY id DESC LIMIT 200";
constexpr std::string_view kRunResult = "SELECT result FROM backtests WHERE id = ?1";
constexpr std::string_view kLinkRef = "UPDATE backtests SET strat_ref_id = ?2 WHERE id = ?1 AND strat_ref_id IS NULL";

std::string signed2(double v) { return (v > 0 ? "+" : "") + text::number_fixed(v, 2); }

// The first ten bytes of a time text: the whole text when exactly ten, empty when shorter or when
// byte ten would cut a character.
std::string date_part(const std::string& t) {
    if (t.size() < 10) return {};
    if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) == 0x80) return {};
    return t.substr(0, 10);
}

}  // namespace

std::string non_finite_refusal(std::string_view path) {
    return fmt::format("This result can't be stored: {} isn't a finite number; check the price history for damaged bars.",
                       path);
}

Result<std::int64_t> save_backtest_result(records::SharedDb& db, const BacktestResult& result,
                                          std::optional<std::int64_t> draft_id, std::int64_t created_at) {
    if (auto bad = backtest_model::first_non_finite_path(result)) return fail(non_finite_refusal(*bad));
    const std::string config = backtest_model::serialize_strategy_config(result.config);
    const std::string summary = backtest_model::backtest_summary_json(result);
    const std::string text = backtest_model::backtest_result_to_json(result);
    auto g = db.lock();
    CORVANE_TRY(ran, g->run(kInsertRun, std::max<std::int64_t>(created_at, 0), result.config.name,
                              result.config.symbol, result.config.timeframe, config, summary, text, draft_id));
    return g->last_insert_rowid();
}

std::optional<BacktestResult> load_backtest_result(records::SharedDb& db, std::int64_t id) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto r = g->query_text(kRunResult, id);
        if (!r || !*r) return std::nullopt;
        text = std::move(**r);
    }
    if (text->empty()) return std::nullopt;
    auto parsed = backtest_model::backtest_result_from_json(*text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::string backtest_summary_line(const BacktestResult& r) {
    const auto& c = r.config;
    return fmt::format(
        "{} on {} {} ({} to {}): {} trades, win {}%, {}R/trade, PF {}, max DD {}% at {}% risk; longs {}R/trade ({}), "
        "shorts {}R/trade ({}); out of sample {}R/trade ({} trades). {}",
        c.name, c.symbol, c.timeframe, date_part(r.first), date_part(r.last), r.stats.trades,
        text::number_text(r.stats.win_rate), signed2(r.stats.expectancy_r), text::number_fixed(r.stats.profit_factor, 2),
        text::number_fixed(r.stats.max_dd_pct, 1), text::number_text(c.risk_pct), signed2(r.longs.expectancy_r),
        r.longs.trades, signed2(r.shorts.expectancy_r), r.shorts.trades, signed2(r.out_of_sample.expectancy_r),
        r.out_of_sample.trades, r.verdict);
}

std::vector<std::string> shared_backtest_results(records::SharedDb& db, std::optional<std::string_view> symbol,
                                                 std::size_t limit) {
    std::vector<std::string> texts;
    {
        auto g = db.lock();
        auto lent = g->lease(kSharedRuns);
        if (!lent) return {};
        auto& st = lent->stmt();
        for (;;) {
            auto row = st.step();
            if (!row) return {};
            if (!*row) break;
            texts.push_back(st.text(0));
        }
    }
    std::vector<std::string> lines;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    for (const auto& t : texts) {
        if (lines.size() >= limit) break;
        auto r = backtest_model::backtest_result_from_json(t);
        if (!r) continue;
        if (symbol && !text::iequals_ascii(r->config.symbol, *symbol)) continue;
        if (!seen.emplace(r->config.name, r->config.symbol, r->config.timeframe).second) continue;
        lines.push_back(backtest_summary_line(*r));
    }
    return lines;
}

Result<bool> link_backtest_to_ref(sql::Db& db, std::int64_t backtest_id, std::int64_t ref_id,
                                  const backtest_model::StrategyConfig& config) {
    CORVANE_TRY(ref, records::strat_ref_by_id(db, ref_id));
    if (!*ref || (*ref)->kind != "rule") return false;
    const Json& snapshot = (*ref)->snapshot;
    if (!snapshot.is_object() || !snapshot.contains("config")) return false;
    const std::string run_fp = backtest_model::behaviour_fingerprint(backtest_model::strategy_config_to_value(config));
    if (run_fp != backtest_model::behaviour_fingerprint(snapshot["config"])) return false;
    CORVANE_TRY(ran, db.run(kLinkRef, backtest_id, ref_id));
    return db.changes() > 0;
}

}  // namespace corvane::backtest
