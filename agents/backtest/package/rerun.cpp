#include "agents/backtest/package/rerun.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/backtest/package/run_package.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/backtest_model/trade_fingerprint.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

using corvane::backtest::ResultDigest;
using corvane::backtest::SeriesSource;
CORVANE_RECORD_IO(SeriesSource)
CORVANE_RECORD_IO(ResultDigest)

namespace corvane::backtest {

using backtest_model::BacktestResult;
using backtest_model::Trade;

namespace {

std::string sign_fixed(double v, int decimals) {
    std::string t = text::number_fixed(v, decimals);
    return (std::signbit(v) || t.starts_with('-')) ? t : "+" + t;
}

std::string describe(const Trade& t) {
    return fmt::format("{} closed {} by {} at {}R", t.side, t.exit_time, t.reason, sign_fixed(t.r, 2));
}

}  // namespace

bool same_trade(const Trade& a, const Trade& b) {
    return a.side == b.side && a.entry_time == b.entry_time && a.exit_time == b.exit_time && a.reason == b.reason &&
           std::fabs(a.r - b.r) <= 1e-9;
}

Result<BacktestRerun> rerun_backtest_package(const LoadedPackage& package, const std::optional<BacktestResult>& stored,
                                             std::string_view app_now, const PackageRunner& run) {
    const Header& h = package.header;
    if (h.kind != "backtest") return fail("this package isn't a single backtest");
    const BacktestData data = backtest_data_of(package.prices);
    CORVANE_TRY(result, run(data, h.config));

    BacktestRerun r;
    r.sim_then = h.sim_version;
    r.app_then = h.app_version;
    r.app_now = std::string(app_now);
    r.data_hash = h.data_hash;
    r.sources = h.sources;
    r.then = h.digest.value_or(ResultDigest{});
    r.now = backtest_result_digest(*result);
    const ResultDigest& a = r.then;
    const ResultDigest& b = r.now;
    r.same = a.trades_sha256 == b.trades_sha256 && a.trades == b.trades &&
             std::fabs(a.end_equity - b.end_equity) <= 1e-9 && std::fabs(a.net_r - b.net_r) <= 1e-9;
    if (r.same) {
        r.summary = fmt::format("Same result from the stored prices: {} trades, {}R in total.", b.trades,
                                sign_fixed(b.net_r, 2));
        if (h.sim_version != backtest_model::kSimVersion)
            r.summary += fmt::format(
                " The simulator changed since (version {} then, {} now) without changing this result.", h.sim_version,
                backtest_model::kSimVersion);
    } else {
        if (a.trades != b.trades) r.reasons.push_back(fmt::format("Trades: {} then, {} now.", a.trades, b.trades));
        if (std::fabs(a.net_r - b.net_r) > 1e-9)
            r.reasons.push_back(fmt::format("Total: {}R then, {}R now (average {}R then, {}R now).",
                                            sign_fixed(a.net_r, 2), sign_fixed(b.net_r, 2),
                                            sign_fixed(a.expectancy_r, 3), sign_fixed(b.expectancy_r, 3)));
        if (std::fabs(a.end_equity - b.end_equity) > 1e-9)
            r.reasons.push_back(fmt::format("Where the account ended: {} then, {} now.",
                                            text::number_fixed(a.end_equity, 2), text::number_fixed(b.end_equity, 2)));
        if (stored) {
            const auto& then = stored->trades;
            const auto& now = result->trades;
            const std::size_t k = std::min(then.size(), now.size());
            bool differs = false;
            for (std::size_t i = 0; i < k; ++i) {
                if (same_trade(then[i], now[i])) continue;
                r.reasons.push_back(fmt::format("The first trade that differs is trade {} (entered {}): then {}; now {}.",
                                                i + 1, then[i].entry_time, describe(then[i]), describe(now[i])));
                differs = true;
                break;
            }
            if (!differs && then.size() != now.size()) {
                const bool then_longer = then.size() > now.size();
                const Trade& extra = then_longer ? then[k] : now[k];
                r.reasons.push_back(fmt::format("The trades agree up to trade {}; trade {} (entered {}) exists only {}.",
                                                k, k + 1, extra.entry_time, then_longer ? "then" : "now"));
            }
        }
        if (h.sim_version != backtest_model::kSimVersion)
            r.reasons.push_back(fmt::format(
                "Why: the simulator changed since this run was saved (version {} then, {} now). A change in how fills, "
                "costs or statistics are worked out moves results on the same prices; the prices themselves matched "
                "their fingerprint.",
                h.sim_version, backtest_model::kSimVersion));
        else if (h.app_version != app_now)
            r.reasons.push_back(fmt::format(
                "Why: the prices matched their fingerprint and the simulator version is the same, so another part of "
                "the app that changed between version {} and {} (an indicator's calculation, for example) gives a "
                "different signal.",
                h.app_version, app_now));
        else
            r.reasons.emplace_back(
                "Why: unknown. The prices matched their fingerprint and the app and simulator versions are the same; "
                "please report this from Help → Report a problem.");
        r.summary = "The rerun from the stored prices gives a different result.";
    }
    r.result = std::move(*result);
    return r;
}

std::string result_digest_json(const ResultDigest& digest) {
    return json_io::write_text(digest, false, NumberForm::Stored);
}

std::string series_sources_json(const std::vector<SeriesSource>& sources) {
    return json_io::write_text(sources, false, NumberForm::Stored);
}

std::string backtest_rerun_json(const BacktestRerun& r) {
    JsonWriter w;
    w.begin_object()
        .field("same", r.same)
        .field("summary", r.summary)
        .key("reasons")
        .strings(r.reasons)
        .field("sim_then", r.sim_then)
        .field("sim_now", r.sim_now)
        .field("app_then", r.app_then)
        .field("app_now", r.app_now)
        .field("data_hash", r.data_hash)
        .key("sources")
        .raw(series_sources_json(r.sources))
        .key("then")
        .raw(result_digest_json(r.then))
        .key("now")
        .raw(result_digest_json(r.now))
        .key("result")
        .raw(backtest_model::backtest_result_to_json(r.result))
        .end_object();
    return w.take();
}

}  // namespace corvane::backtest
