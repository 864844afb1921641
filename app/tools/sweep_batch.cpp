#include "app/tools/sweep_batch.hpp"

#include <fmt/format.h>

#include "agents/backtest/run.hpp"
#include "agents/backtest/setting_path.hpp"
#include "agents/backtest/signals.hpp"
#include "agents/backtest/simulate.hpp"
#include "agents/backtest/texts.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/mt_costs/mt_costs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_records/backtest_trials.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::app {

using backtest::BacktestData;
using backtest_model::BacktestResult;
using backtest_model::SideStats;
using backtest_model::StrategyConfig;

namespace {

constexpr std::string_view kLog = "corvane_desktop_lib::tools";
constexpr std::string_view kChooseSymbol = "choose a symbol";

void progress(const ToolsContext& c, std::string_view task, std::string_view text, std::uint64_t done,
              std::uint64_t total) {
    if (c.progress) c.progress(task, text, done, total);
}

void write_side(JsonWriter& w, const SideStats& s) {
    w.begin_object()
        .field("trades", s.trades)
        .field("win_rate", s.win_rate)
        .field("expectancy_r", s.expectancy_r)
        .field("net_r", s.net_r)
        .field("profit_factor", s.profit_factor)
        .end_object();
}

SweepRow sweep_row(double value, const BacktestResult& r) {
    SweepRow row;
    row.value = value;
    row.all = {r.stats.trades, r.stats.win_rate, r.stats.expectancy_r, r.stats.net_r, r.stats.profit_factor};
    row.out_of_sample = r.out_of_sample;
    row.net_pct = r.stats.net_pct;
    row.max_dd_pct = r.stats.max_dd_pct;
    return row;
}

Error stopped() { return Error{job_stopped_sentence("the app is stopping"), std::string(kJobStopped)}; }

}  // namespace

std::string sweep_rows_json(std::span<const SweepRow> rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object().field("value", r.value).key("all");
        write_side(w, r.all);
        w.key("out_of_sample");
        write_side(w, r.out_of_sample);
        w.field("net_pct", r.net_pct).field("max_dd_pct", r.max_dd_pct).end_object();
    }
    w.end_array();
    return w.take();
}

Result<std::vector<SweepRow>> sweep_job(const BacktestData& data, const StrategyConfig& base, std::string_view target,
                                        std::span<const double> values, std::stop_token stop) {
    if (values.empty() || values.size() > kMostSweepValues) return fail("give 1 to 40 values");
    const bool signal_target = target.size() > 6 && target.starts_with("signal.");
    std::optional<backtest::CompiledSignals> compiled;
    if (!signal_target) {
        CORVANE_TRY(c, backtest::compile_strategy_signals(data, base));
        compiled = std::move(*c);
    }
    std::vector<SweepRow> rows;
    rows.reserve(values.size());
    for (double v : values) {
        if (stop.stop_requested()) return std::unexpected(stopped());
        StrategyConfig config = base;
        CORVANE_TRY(applied, backtest::set_setting_by_path(config, target, v));
        if (signal_target) {
            CORVANE_TRY(r, backtest::run_backtest(data, config, false));
            rows.push_back(sweep_row(v, *r));
        } else {
            // The bare simulation on the signals compiled once: no cost comparison, no robustness.
            const auto directions = backtest::combined_directions(*compiled, config);
            rows.push_back(sweep_row(
                v, backtest::backtest_result_texts(data, config,
                                                   backtest::simulate_bars(data, config, *compiled, directions, false))));
        }
    }
    return rows;
}

Result<std::string> backtest_sweep(const ToolsContext& c, StrategyConfig config, std::string target,
                                   std::vector<double> values) {
    CORVANE_TRY(guard, ToolsBusyGuard::take());
    // Read as the single run reads it, so a row equals that run of its configuration.
    config.symbol = text::to_upper_ascii(text::trim(config.symbol));
    config.timeframe = text::to_upper_ascii(text::trim(config.timeframe));
    progress(c, "sweep", fmt::format("Testing {} values of {}…", values.size(), target), 0, 1);
    CORVANE_TRY(loaded, backtest::load_backtest_data(*c.history_db, config));
    auto data = std::make_shared<const BacktestData>(std::move(*loaded));
    auto base = std::make_shared<const StrategyConfig>(config);
    auto shared_values = std::make_shared<const std::vector<double>>(std::move(values));
    CORVANE_TRY(rows, (run_blocking<std::vector<SweepRow>>(
                          *c.pool, [data, base, target, shared_values](std::stop_token stop) {
                              return sweep_job(*data, *base, target, *shared_values, stop);
                          })));
    for (const auto& row : *rows) {
        StrategyConfig tried = config;
        (void)backtest::set_setting_by_path(tried, target, row.value);
        trade_records::BacktestTrial trial;
        trial.symbol = config.symbol;
        trial.timeframe = config.timeframe;
        trial.name = config.name;
        trial.config_text = backtest_model::serialize_strategy_config(tried);
        trial.expectancy_r = row.all.expectancy_r;
        trial.trades = row.all.trades;
        if (auto recorded = trade_records::record_backtest_trial(*c.history_db, trial); !recorded)
            LOG_WARN(kLog, "sweep trial not recorded: {}", log_text(recorded.error().message));
    }
    progress(c, "sweep", "Done", 1, 1);
    guard->release();
    return sweep_rows_json(*rows);
}

std::string batch_rows_json(std::span<const BatchRow> rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) {
        w.begin_object().field("symbol", r.symbol).key("result");
        if (r.result)
            w.raw(backtest_model::backtest_result_to_json(*r.result));
        else
            w.null();
        w.field("error", r.error).end_object();
    }
    w.end_array();
    return w.take();
}

Result<std::vector<BatchRow>> backtest_batch(const ToolsContext& c, const StrategyConfig& config,
                                             const std::vector<std::string>& symbols, bool auto_fetch) {
    CORVANE_TRY(guard, ToolsBusyGuard::take());
    const std::uint64_t n = symbols.size();
    std::vector<BatchRow> rows;
    rows.reserve(symbols.size());
    const std::stop_token stop = c.pool->stop_token();
    for (std::uint64_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) return std::unexpected(stopped());
        StrategyConfig one = config;
        one.symbol = text::to_upper_ascii(text::trim(symbols[i]));
        BatchRow row;
        row.symbol = one.symbol;
        progress(c, "batch", fmt::format("{} ({} of {})…", log_text(one.symbol), i + 1, n), i, n);
        // A blank entry or a name the terminal could not have gets its sentence without a fetch.
        if (one.symbol.empty()) {
            row.error = std::string(kChooseSymbol);
            rows.push_back(std::move(row));
            continue;
        }
        if (auto refusal = mt_costs::market_name_refusal(one.symbol)) {
            row.error = *refusal;
            rows.push_back(std::move(row));
            continue;
        }
        std::vector<std::string> notes;
        if (auto_fetch) notes = auto_fetch_history(c, one);
        auto loaded = backtest::load_backtest_data(*c.history_db, one);
        if (!loaded) {
            row.error = loaded.error().message;
            rows.push_back(std::move(row));
            continue;
        }
        auto data = std::make_shared<const BacktestData>(std::move(*loaded));
        auto run = run_blocking<BacktestResult>(*c.pool, [data, one](std::stop_token) {
            return backtest::run_backtest(*data, one, false);
        });
        if (!run) {
            row.error = run.error().message;
            rows.push_back(std::move(row));
            continue;
        }
        BacktestResult& r = *run;
        for (auto& note : notes) r.warnings.push_back(std::move(note));
        r.trades.clear();
        trade_records::BacktestTrial trial;
        trial.symbol = one.symbol;
        trial.timeframe = config.timeframe;
        trial.name = config.name;
        trial.config_text = backtest_model::serialize_strategy_config(r.config);
        trial.sharpe = r.stats.sharpe;
        trial.expectancy_r = r.stats.expectancy_r;
        trial.trades = r.stats.trades;
        if (auto recorded = trade_records::record_backtest_trial(*c.history_db, trial); !recorded) {
            LOG_WARN(kLog, "batch trial not recorded for {}: {}", log_text(one.symbol),
                     log_text(recorded.error().message));
            r.warnings.emplace_back(kTrialCountUnknown);
        }
        row.result = std::move(r);
        rows.push_back(std::move(row));
    }
    progress(c, "batch", "Done", n, n);
    guard->release();
    return rows;
}

}  // namespace corvane::app
