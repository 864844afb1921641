#include "app/tools/backtest_tools.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/package/rerun.hpp"
#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/run.hpp"
#include "agents/backtest/runs/results_store.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/trade_records/backtest_trials.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/tools/overfit.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::app {

using backtest::BacktestData;
using backtest_model::BacktestResult;
using backtest_model::StrategyConfig;

namespace {

constexpr std::string_view kLog = "corvane_desktop_lib::tools";
constexpr std::string_view kTask = "backtest";
constexpr std::string_view kNoBarsFromFrom =
    "no bars from the From date: download more history or move the From date back";

std::int64_t now_of(const ToolsContext& c) { return c.now_ms ? std::max<std::int64_t>(c.now_ms(), 0) : records::now_ms(); }

void progress(const ToolsContext& c, std::string_view text, std::uint64_t done, std::uint64_t total) {
    if (c.progress) c.progress(kTask, text, done, total);
}

std::string signed_fixed(double v, int decimals) {
    std::string t = text::number_fixed(v, decimals);
    return (std::signbit(v) || t.starts_with('-')) ? t : "+" + t;
}

// A configuration's `from` with no bar at or after it: a result would be empty and its advice wrong.
bool no_bars_from(const StrategyConfig& config, const BacktestData& data) {
    const auto from = market::parse_mt_time(text::trim(config.from));
    if (!from) return false;
    const auto& s = data.test.seconds;
    return std::lower_bound(s.begin(), s.end(), *from) == s.end();
}

records::ExperimentPackageRow unstored(std::int64_t run_id, const std::string& error) {
    LOG_WARN(kLog, "experiment package for run {} not stored: {}", run_id, log_text(error));
    records::ExperimentPackageRow row;
    row.state = "skipped";
    row.reason = fmt::format("it couldn't be stored: {}", error);
    return row;
}

// Steps of the trial ledger: record this run, then count the configurations tried on the market.
std::optional<TrialTally> record_and_count(const ToolsContext& c, const StrategyConfig& config,
                                           const BacktestResult& result, std::string& error) {
    trade_records::BacktestTrial trial;
    trial.symbol = config.symbol;
    trial.timeframe = config.timeframe;
    trial.name = config.name;
    trial.config_text = backtest_model::serialize_strategy_config(config);
    trial.sharpe = result.stats.sharpe;
    trial.expectancy_r = result.stats.expectancy_r;
    trial.trades = result.stats.trades;
    auto g = c.history_db->lock();
    if (auto recorded = trade_records::record_backtest_trial(g.db(), trial, now_of(c)); !recorded) {
        error = recorded.error().message;
        return std::nullopt;
    }
    auto stats = trade_records::trial_stats(g.db(), config.symbol, config.timeframe);
    if (!stats) {
        error = stats.error().message;
        return std::nullopt;
    }
    return TrialTally{stats->configurations, stats->sharpes};
}

// The notes on a result resting on a few trades and on a test spread far from the broker's.
void add_edge_and_spread_notes(const ToolsContext& c, const StrategyConfig& config, BacktestResult& r) {
    if (r.robustness && r.stats.expectancy_r > 0) {
        for (const auto& [count, expectancy] : r.robustness->monte_carlo.without_best) {
            if (count != 3) continue;
            if (expectancy <= 0)
                r.warnings.push_back(fmt::format("Remove the best {} trades and the edge is gone ({}R per trade): the "
                                                 "result depends on a few lucky trades.",
                                                 count, signed_fixed(expectancy, 2)));
            break;
        }
    }
    const auto profile = exec_quality::spread_profile_impl(*c.history_db, config.symbol, now_of(c));
    const double spread = config.costs.spread_points;
    if (profile.samples >= 50 && profile.typical > 0 && std::fabs(spread - profile.typical) > 0.3 * profile.typical)
        r.warnings.push_back(fmt::format(
            "The test used a spread of {} points; your broker's observed spread on {} averages {} points ({} at its "
            "routine worst hour, {} samples). Use the observed figure under Costs.",
            text::number_text(spread), config.symbol, text::number_text(profile.typical),
            text::number_text(profile.worst_routine), profile.samples));
}

}  // namespace

std::string log_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f)
            out += fmt::format("\\u{:04x}", u);
        else
            out.push_back(ch);
    }
    return out;
}

std::vector<std::pair<std::string, std::uint64_t>> history_needs(const StrategyConfig& config) {
    const std::string test_tf = text::to_upper_ascii(text::trim(config.timeframe));
    std::vector<std::pair<std::string, std::uint64_t>> needs{{test_tf, 6000}};
    std::vector<std::string> candidates;
    bool desk = false;
    for (const auto& s : config.signals) {
        if (s.id == "desk_score") desk = true;
        if (!text::trim(s.timeframe).empty()) candidates.push_back(text::to_upper_ascii(text::trim(s.timeframe)));
    }
    for (const auto& f : config.filters)
        if (!text::trim(f.timeframe).empty()) candidates.push_back(text::to_upper_ascii(text::trim(f.timeframe)));
    if (desk) {
        candidates.emplace_back("H4");
        candidates.emplace_back("D1");
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const std::int64_t test_len = market::timeframe_seconds(test_tf).value_or(3600);
    for (const auto& tf : candidates) {
        if (tf == test_tf) continue;
        if (market::timeframe_seconds(tf).value_or(0) <= test_len) continue;
        needs.emplace_back(tf, tf == "D1" ? 600 : 2000);
    }
    return needs;
}

std::vector<std::string> auto_fetch_history(const ToolsContext& c, const StrategyConfig& config) {
    std::vector<std::string> notes;
    if (!c.link.connected || !c.link.connected() || !c.history_db) return notes;
    const std::string symbol = text::to_upper_ascii(text::trim(config.symbol));
    for (const auto& [tf, want] : history_needs(config)) {
        const auto cached = market::count_bars(*c.history_db, symbol, tf);
        const std::uint64_t have = cached ? static_cast<std::uint64_t>(std::max<std::int64_t>(*cached, 0)) : 0;
        if (have >= want / 3) continue;
        const std::string label = symbol + " " + tf;
        auto on_bars = [&](std::uint64_t done, std::uint64_t total) {
            progress(c, fmt::format("Downloading {} history: {} of {} bars", label, done, total), done, total);
        };
        auto now = [&c] { return now_of(c); };
        auto summary = market::sync_bars_from_metatrader(c.link, *c.history_db, symbol, tf, on_bars, want, now);
        if (!summary)
            notes.push_back(fmt::format("{}: {}", tf, summary.error().message));
        else if (summary->note)
            notes.push_back(*summary->note);
    }
    return notes;
}

std::string backtest_run_answer_json(const BacktestRunAnswer& a) {
    JsonWriter w;
    w.begin_object()
        .key("result")
        .raw(backtest_model::backtest_result_to_json(a.result))
        .field("saved_id", a.saved_id ? std::optional<long long>(*a.saved_id) : std::nullopt)
        .field("draft_id", a.draft_id ? std::optional<long long>(*a.draft_id) : std::nullopt)
        .end_object();
    return w.take();
}

records::ExperimentPackageRow store_run_package(const ToolsContext& c, std::int64_t run_id, const BacktestResult& result,
                                               const BacktestData* prices) {
    const std::int64_t created_ms = now_of(c);
    const std::string kind = "backtest";
    std::optional<BacktestData> loaded;
    std::string load_error;
    if (!prices) {
        auto data = backtest::load_backtest_data(*c.history_db, result.config);
        if (data)
            loaded = std::move(*data);
        else
            load_error = data.error().message;
        prices = loaded ? &*loaded : nullptr;
    }
    auto skip = [&](const std::string& hash, const std::string& reason) -> records::ExperimentPackageRow {
        auto g = c.history_db->lock();
        auto row = backtest::record_package_skipped(g.db(), kind, run_id, hash, reason, created_ms);
        if (!row) return unstored(run_id, row.error().message);
        return std::move(*row);
    };
    const std::string stored_hash = result.data_hash.value_or("");
    if (!prices)
        return skip(stored_hash, fmt::format("its prices couldn't be loaded again to store them: {}", load_error));
    // Fingerprint, header and compression are made before the connection is taken.
    std::string fingerprint = backtest::backtest_data_hash(*prices, result.config.timeframe);
    if (stored_hash.empty())
        return skip(fingerprint,
                    "it was tested by an older version of the app, which didn't record which prices it used");
    if (stored_hash != fingerprint)
        return skip(stored_hash,
                    "the price history changed between the test and saving it; run the test again to store its prices");
    Result<std::vector<backtest::SeriesSource>> sources = [&] {
        auto g = c.history_db->lock();
        return backtest::package_sources(g.db(), result.config.symbol, result.config.timeframe, *prices);
    }();
    if (!sources) return unstored(run_id, sources.error().message);
    auto header = backtest::package_header(kind, *prices, result.config, Json(), &result, std::move(*sources),
                                           created_ms, c.app_version, std::move(fingerprint));
    const auto packed = backtest::pack_run_package(std::move(header), *prices);
    auto g = c.history_db->lock();
    auto row = backtest::store_packed_package(g.db(), kind, run_id, packed, created_ms);
    if (!row) return unstored(run_id, row.error().message);
    return std::move(*row);
}

Result<BacktestRunAnswer> backtest_job(const ToolsContext& c, StrategyConfig config, bool save, bool auto_fetch,
                                       std::optional<std::int64_t> draft_id) {
    CORVANE_TRY(guard, ToolsBusyGuard::take());
    config.symbol = text::to_upper_ascii(text::trim(config.symbol));
    config.timeframe = text::to_upper_ascii(text::trim(config.timeframe));
    if (config.symbol.empty()) return fail("choose a symbol");
    std::vector<std::string> notes;
    if (auto_fetch) notes = auto_fetch_history(c, config);
    progress(c, fmt::format("Testing {} on {} {}…", config.name, config.symbol, config.timeframe), 0, 1);

    CORVANE_TRY(loaded, backtest::load_backtest_data(*c.history_db, config));
    auto data = std::make_shared<const BacktestData>(std::move(*loaded));
    if (no_bars_from(config, *data)) return fail(std::string(kNoBarsFromFrom));
    CORVANE_TRY(run, (run_blocking<BacktestResult>(*c.pool, [data, config](std::stop_token) {
                    return backtest::run_backtest(*data, config, true);
                })));
    BacktestResult& result = *run;
    for (auto& n : notes) result.warnings.push_back(std::move(n));

    std::string ledger_error;
    const auto tally = record_and_count(c, config, result, ledger_error);
    if (!tally) LOG_WARN(kLog, "backtest trial ledger: {}", log_text(ledger_error));
    result.overfit = overfit_check(result, tally, ledger_error);
    for (auto& n : overfit_notes(result, config.symbol, config.timeframe)) result.warnings.push_back(std::move(n));
    add_edge_and_spread_notes(c, config, result);

    BacktestRunAnswer answer;
    answer.draft_id = draft_id;
    if (save) {
        CORVANE_TRY(id, backtest::save_backtest_result(*c.history_db, result, draft_id, now_of(c)));
        answer.saved_id = *id;
        (void)store_run_package(c, *id, result, data.get());
    }
    progress(c, "Done", 1, 1);
    LOG_INFO(kLog, "backtest {} {} {}: {} trades, {}R/trade", log_text(config.name), log_text(config.symbol),
             log_text(config.timeframe), result.stats.trades, signed_fixed(result.stats.expectancy_r, 3));
    guard->release();
    answer.result = std::move(result);
    return answer;
}

Result<std::int64_t> save_backtest(const ToolsContext& c, const BacktestResult& result,
                                   std::optional<std::int64_t> strat_ref_id) {
    CORVANE_TRY(id, backtest::save_backtest_result(*c.history_db, result, std::nullopt, now_of(c)));
    (void)store_run_package(c, *id, result, nullptr);
    if (strat_ref_id) {
        auto g = c.history_db->lock();
        if (auto linked = backtest::link_backtest_to_ref(g.db(), *id, *strat_ref_id, result.config); !linked)
            LOG_WARN(kLog, "a saved run's lineage couldn't be kept: {}", log_text(linked.error().message));
    }
    return *id;
}

Result<std::string> backtest_rerun(const ToolsContext& c, std::int64_t id) {
    // Only the blob is read under the connection; inflating and parsing come after.
    Result<std::optional<std::vector<std::uint8_t>>> payload = [&] {
        auto g = c.history_db->lock();
        return backtest::read_stored_payload(g.db(), "backtest", id);
    }();
    if (!payload) return std::unexpected(payload.error());
    if (!*payload) return fail("This run's prices aren't stored with it, so it can't be rerun exactly.");
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(**payload));
    auto read = run_blocking<backtest::LoadedPackage>(*c.pool, [bytes](std::stop_token) -> Result<backtest::LoadedPackage> {
        auto load = backtest::read_package_payload(*bytes);
        if (!load.package) return fail(load.refusal);
        return std::move(*load.package);
    });
    if (!read) return std::unexpected(read.error());
    auto package = std::make_shared<const backtest::LoadedPackage>(std::move(*read));
    auto stored = std::make_shared<const std::optional<BacktestResult>>(backtest::load_backtest_result(*c.history_db, id));

    CORVANE_TRY(guard, ToolsBusyGuard::take());
    progress(c, "Rerunning from the stored prices…", 0, 1);
    auto rerun = run_blocking<std::string>(
        *c.pool, [package, stored, app_version = c.app_version](std::stop_token) -> Result<std::string> {
            CORVANE_TRY(r, backtest::rerun_backtest_package(*package, *stored, app_version,
                                                           [](const BacktestData& d, const StrategyConfig& cfg) {
                                                               return backtest::run_backtest(d, cfg, true);
                                                           }));
            return backtest::backtest_rerun_json(*r);
        });
    const bool ended_abnormally = !rerun && rerun.error().code == kJobStopped;
    if (!ended_abnormally) progress(c, "Done", 1, 1);
    guard->release();
    return rerun;
}

}  // namespace corvane::app
