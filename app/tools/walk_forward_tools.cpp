#include "app/tools/walk_forward_tools.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest/walk_forward/runner.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest_model/trade_fingerprint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_records/backtest_trials.hpp"
#include "app/tools/tools_job.hpp"
#include "app/tools/tools_pool.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

using corvane::backtest::WfSpec;
CORVANE_RECORD_IO(WfSpec)

namespace corvane::app {

using backtest::BacktestData;

namespace {

constexpr std::string_view kTask = "walk_forward";

std::int64_t now_of(const ToolsContext& c) { return c.now_ms ? std::max<std::int64_t>(c.now_ms(), 0) : records::now_ms(); }

void progress(const ToolsContext& c, std::string_view text, std::uint64_t done, std::uint64_t total) {
    if (c.progress) c.progress(kTask, text, done, total);
}

std::string signed2(double v) {
    std::string t = text::number_fixed(v, 2);
    return (std::signbit(v) || t.starts_with('-')) ? t : "+" + t;
}

struct Stored {
    std::int64_t id = 0;
    records::ExperimentPackageRow data;
};

}  // namespace

Result<std::string> walk_forward_job(const ToolsContext& c, WfSpec spec) {
    spec.config.symbol = text::to_upper_ascii(text::trim(spec.config.symbol));
    spec.config.timeframe = text::to_upper_ascii(text::trim(spec.config.timeframe));
    if (spec.config.symbol.empty()) return fail("choose a symbol");
    CORVANE_TRY(checked, backtest::check_wf_spec(spec));
    CORVANE_TRY(guard, ToolsBusyGuard::take());
    progress(c, "Walking forward…", 0, 1);
    CORVANE_TRY(loaded, backtest::load_backtest_data(*c.history_db, spec.config));
    auto data = std::make_shared<const BacktestData>(std::move(*loaded));
    CORVANE_TRY(run, (run_blocking<backtest::WalkForwardRun>(*c.pool, [data, spec](std::stop_token stop) {
                    return backtest::run_walk_forward(spec, *data, stop);
                })));
    backtest::WfResult& result = run->result;

    // Every grid point is one configuration tried on the market, recorded before the run is stored.
    std::string ledger_error;
    for (const auto& point : result.grid) {
        trade_records::BacktestTrial trial;
        trial.symbol = spec.config.symbol;
        trial.timeframe = spec.config.timeframe;
        trial.name = spec.config.name;
        trial.config_text = backtest_model::serialize_strategy_config(point.config);
        trial.sharpe = point.sharpe;
        trial.expectancy_r = point.expectancy_r;
        trial.trades = point.trades;
        auto g = c.history_db->lock();
        if (auto recorded = trade_records::record_backtest_trial(g.db(), trial, now_of(c)); !recorded)
            ledger_error = recorded.error().message;
    }
    auto counted = trade_records::trial_stats(*c.history_db, spec.config.symbol, spec.config.timeframe);
    if (ledger_error.empty() && counted) {
        result.warnings.push_back(fmt::format(
            "{} configuration(s) have now been tried on {} {} (this walk-forward added {}): the more you try, the more a "
            "good result can be luck.",
            counted->configurations, spec.config.symbol, spec.config.timeframe, result.grid.size()));
    } else {
        if (ledger_error.empty()) ledger_error = counted.error().message;
        LOG_WARN("corvane_desktop_lib::tools", "walk-forward trials not recorded: {}", log_text(ledger_error));
        result.warnings.push_back(
            "Trial count unknown: the app couldn't update its record of the configurations tried on this market, so "
            "later overfitting checks may undercount.");
    }

    const std::int64_t created_ms = now_of(c);
    // The package is made before the storing transaction; only its sources need the connection.
    Result<std::vector<backtest::SeriesSource>> sources = [&] {
        auto g = c.history_db->lock();
        return backtest::package_sources(g.db(), spec.config.symbol, spec.config.timeframe, *data);
    }();
    if (!sources) return std::unexpected(sources.error());
    const auto packed = backtest::pack_run_package(
        backtest::wf_package_header(*data, result, std::move(*sources), created_ms, c.app_version), *data);
    Result<Stored> stored = [&]() -> Result<Stored> {
        auto g = c.history_db->lock();
        return sql::in_transaction(g.db(), [&]() -> Result<Stored> {
            CORVANE_TRY(id, backtest::insert_walk_forward(g.db(), result, run->holdout, created_ms));
            CORVANE_TRY(row, backtest::store_packed_package(g.db(), "walk_forward", *id, packed, created_ms));
            return Stored{*id, std::move(*row)};
        });
    }();
    if (!stored) return std::unexpected(stored.error());
    progress(c, "Done", 1, 1);
    guard->release();
    JsonWriter w;
    w.begin_object().field("id", static_cast<long long>(stored->id)).key("result").raw(backtest::write_wf_result(result));
    w.key("data");
    records::write_package_summary(w, stored->data);
    w.end_object();
    return w.take();
}

WfRerun compare_wf_rerun(const backtest::Header& header, backtest::WfResult result, std::string_view app_now) {
    WfRerun r;
    const backtest::ResultDigest then = header.digest.value_or(backtest::ResultDigest{});
    const std::string now_fp = backtest_model::trade_list_fingerprint(result.oos_trades);
    r.same = then.trades_sha256 == now_fp && then.trades == result.oos.trades;
    if (!r.same) {
        r.reasons.push_back(fmt::format("Out-of-sample trades: {} then, {} now; total {}R then, {}R now.", then.trades,
                                        result.oos.trades, signed2(then.net_r), signed2(result.oos.net_r)));
        if (header.sim_version != backtest_model::kSimVersion)
            r.reasons.push_back(fmt::format("Why: the simulator changed since it was saved (version {} then, {} now).",
                                            header.sim_version, backtest_model::kSimVersion));
        else if (header.app_version != app_now)
            r.reasons.push_back(fmt::format(
                "Why: the prices matched their fingerprint and the simulator version is the same, so another part of "
                "the app that changed between version {} and {} gives a different signal.",
                header.app_version, app_now));
    }
    r.result = std::move(result);
    return r;
}

std::string wf_rerun_json(const WfRerun& r) {
    JsonWriter w;
    w.begin_object()
        .field("same", r.same)
        .key("reasons")
        .strings(r.reasons)
        .key("result")
        .raw(backtest::write_wf_result(r.result))
        .end_object();
    return w.take();
}

Result<std::string> walk_forward_rerun(const ToolsContext& c, std::int64_t id) {
    CORVANE_TRY(guard, ToolsBusyGuard::take());
    progress(c, "Rerunning from the stored prices…", 0, 1);
    auto answer = run_blocking<std::string>(
        *c.pool, [db = c.history_db, id, app_version = c.app_version](std::stop_token stop) -> Result<std::string> {
            Result<std::optional<std::vector<std::uint8_t>>> payload = [&] {
                auto g = db->lock();
                return backtest::read_stored_payload(g.db(), "walk_forward", id);
            }();
            if (!payload) return std::unexpected(payload.error());
            if (!*payload)
                return fail("This walk-forward's prices aren't stored with it (data not stored), so it can't be rerun "
                            "exactly.");
            auto load = backtest::read_package_payload(**payload);
            if (!load.package) return fail(load.refusal);
            const auto& header = load.package->header;
            if (header.kind != "walk_forward") return fail("this package isn't a walk-forward");
            auto spec = json_io::read_value<WfSpec>(header.settings);
            if (!spec) return fail(fmt::format("the stored walk-forward settings can't be read ({})", spec.error().message));
            const BacktestData data = backtest::backtest_data_of(load.package->prices);
            CORVANE_TRY(run, backtest::run_walk_forward(*spec, data, stop));
            return wf_rerun_json(compare_wf_rerun(header, std::move(run->result), app_version));
        });
    const bool ended_abnormally = !answer && answer.error().code == kJobStopped;
    if (!ended_abnormally) progress(c, "Done", 1, 1);
    guard->release();
    return answer;
}

}  // namespace corvane::app
