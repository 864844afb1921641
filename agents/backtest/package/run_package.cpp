#include "agents/backtest/package/run_package.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/backtest/run.hpp"
#include "agents/backtest_model/trade_fingerprint.hpp"
#include "agents/market/resample.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

using backtest_model::BacktestResult;
using backtest_model::StrategyConfig;

namespace {

constexpr std::string_view kSeriesSource = "SELECT source FROM bar_series WHERE symbol = ?1 AND tf = ?2";
constexpr std::string_view kStoredSpan =
    "SELECT COUNT(*), MIN(t) FROM bars WHERE symbol = ?1 AND tf = ?2 AND t >= ?3 AND t <= ?4";
constexpr std::string_view kUsedBytes =
    "SELECT COALESCE(SUM(bytes), 0) FROM experiment_packages WHERE state = 'stored' AND NOT (kind = ?1 AND owner_id = "
    "?2)";
constexpr std::string_view kStorePackage =
    "INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, bytes, "
    "payload, state, reason, created_ms, deleted_ms)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'stored', '', ?9, NULL)";
constexpr std::string_view kSkipPackage =
    "INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, bytes, "
    "payload, state, reason, created_ms, deleted_ms)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, 0, 0, NULL, 'skipped', ?6, ?7, NULL)";

std::string spread_model_text(double spread_points) {
    return fmt::format("constant {} points (no hour-of-week widening)", text::number_text(spread_points));
}

}  // namespace

PriceSet backtest_price_set(const BacktestData& data) {
    PriceSet prices;
    prices.bars = data.test.bars;
    for (const auto& [name, series] : data.extra) prices.extra.emplace(name, series.bars);
    for (const auto& p : data.positioning) prices.funds.push_back({p.day, p.net, p.pct});
    prices.rates = data.rates;
    prices.digits = static_cast<std::uint32_t>(std::max(data.digits, 0));
    prices.load_warnings = data.warnings;
    return prices;
}

BacktestData backtest_data_of(const PriceSet& prices) {
    BacktestData data;
    data.test = make_bar_series(prices.bars);
    for (const auto& [name, bars] : prices.extra) data.extra.emplace(name, make_bar_series(bars));
    for (const auto& f : prices.funds) data.positioning.push_back({f.t, f.first, f.second});
    data.rates = prices.rates;
    data.digits = static_cast<std::int32_t>(std::min<std::uint32_t>(prices.digits, INT32_MAX));
    data.warnings = prices.load_warnings;
    return data;
}

Result<std::string> series_source_text(sql::Db& db, std::string_view symbol, std::string_view timeframe) {
    CORVANE_TRY(lent, db.lease(kSeriesSource));
    auto& st = lent->stmt();
    st.bind_all(symbol, timeframe);
    CORVANE_TRY(row, st.step());
    if (*row && !st.is_null(0)) {
        std::string s = st.text(0);
        if (!text::trim(s).empty()) return s;
    }
    return std::string("source not recorded");
}

Result<std::vector<SeriesSource>> package_sources(sql::Db& db, std::string_view symbol, std::string_view timeframe,
                                                  const BacktestData& data) {
    const std::string tf = text::to_upper_ascii(timeframe);
    auto entry = [](std::string name, std::string source, const std::vector<market::Bar>& bars) {
        SeriesSource s;
        s.timeframe = std::move(name);
        s.source = std::move(source);
        s.bars = bars.size();
        if (!bars.empty()) {
            s.first = bars.front().time;
            s.last = bars.back().time;
        }
        return s;
    };
    std::vector<SeriesSource> out;
    CORVANE_TRY(main_source, series_source_text(db, symbol, tf));
    out.push_back(entry(tf, *main_source, data.test.bars));
    for (const auto& [name, series] : data.extra) {
        const auto& bars = series.bars;
        std::optional<std::string> source;
        if (!bars.empty()) {
            const auto first = market::parse_mt_time(bars.front().time);
            const auto last = market::parse_mt_time(bars.back().time);
            if (first && last) {
                CORVANE_TRY(lent, db.lease(kStoredSpan));
                auto& st = lent->stmt();
                st.bind_all(symbol, name, *first, *last);
                CORVANE_TRY(row, st.step());
                if (*row && static_cast<std::uint64_t>(st.int64(0)) == bars.size() && !st.is_null(1) &&
                    st.int64(1) == *first) {
                    CORVANE_TRY(s, series_source_text(db, symbol, name));
                    source = *s;
                }
            }
        }
        if (!source) {
            if (auto period = market::timeframe_seconds(name)) {
                if (market::resample_bars(data.test.bars, *period) == bars)
                    source = fmt::format("{}, combined from the {} bars", *main_source, tf);
            }
        }
        if (!source) {
            CORVANE_TRY(s, series_source_text(db, symbol, name));
            source = *s;
        }
        out.push_back(entry(name, std::move(*source), bars));
    }
    return out;
}

ResultDigest backtest_result_digest(const BacktestResult& result) {
    ResultDigest d;
    d.trades = result.stats.trades;
    d.net_r = result.stats.net_r;
    d.expectancy_r = result.stats.expectancy_r;
    d.end_equity = result.stats.end_equity;
    d.trades_sha256 = backtest_model::trade_list_fingerprint(result.trades);
    return d;
}

Header package_header(std::string_view kind, const BacktestData& data, const StrategyConfig& config, Json settings,
                      const BacktestResult* result, std::vector<SeriesSource> sources, std::int64_t created_ms,
                      std::string_view app_version, std::optional<std::string> known_data_hash) {
    Header h;
    h.format = kPackageFormat;
    h.kind = std::string(kind);
    h.sim_version = backtest_model::kSimVersion;
    h.app_version = std::string(app_version);
    h.created_ms = created_ms;
    h.config = config;
    h.settings = std::move(settings);
    h.trust = true;
    h.mc_runs = kMonteCarloRuns;
    h.mc_seed = kMonteCarloSeed;
    h.digits = static_cast<std::uint32_t>(std::max(data.digits, 0));
    h.sources = std::move(sources);
    h.time_note = std::string(kPackageTimeNote);
    h.spread_model = spread_model_text(config.costs.spread_points);
    h.load_warnings = data.warnings;
    h.data_hash = known_data_hash ? std::move(*known_data_hash) : backtest_data_hash(data, config.timeframe);
    std::uint64_t bars = data.test.size();
    for (const auto& [name, series] : data.extra) bars += series.size();
    h.bar_count = bars;
    if (result) h.digest = backtest_result_digest(*result);
    return h;
}

std::string package_mb_text(std::uint64_t bytes) {
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

std::optional<std::string> package_size_refusal(std::uint64_t size, std::optional<std::uint64_t> used,
                                                const PackageLimits& limits) {
    if (size > limits.max_bytes)
        return fmt::format("too large to store: {} compressed, the limit is {} per test", package_mb_text(size),
                           package_mb_text(limits.max_bytes));
    if (used && *used + size > limits.budget)
        return fmt::format("storage for test data is full ({} of {} used): delete the stored data of old runs in Saved "
                           "runs",
                           package_mb_text(*used), package_mb_text(limits.budget));
    return std::nullopt;
}

PackedPackage pack_run_package(Header header, const BacktestData& data) {
    PackedPackage p;
    std::string text = write_package_header(header);
    text += '\n';
    text += write_package_prices(backtest_price_set(data), header.config.timeframe);
    auto bytes = deflate_raw(text, 6);
    if (!bytes)
        p.refusal = fmt::format("it couldn't be packed ({})", bytes.error().message);
    else
        p.bytes = std::move(*bytes);
    p.header = std::move(header);
    return p;
}

Result<records::ExperimentPackageRow> record_package_skipped(sql::Db& db, std::string_view kind, std::int64_t owner_id,
                                                             std::string_view data_hash, std::string_view reason,
                                                             std::int64_t created_ms) {
    CORVANE_TRY(ran, db.run(kSkipPackage, kind, owner_id, static_cast<std::int64_t>(kPackageFormat),
                            static_cast<std::int64_t>(backtest_model::kSimVersion), data_hash, reason, created_ms));
    return records::experiment_package_rows(db, kind, owner_id);
}

Result<records::ExperimentPackageRow> store_packed_package(sql::Db& db, std::string_view kind, std::int64_t owner_id,
                                                           const PackedPackage& packed, std::int64_t created_ms,
                                                           const PackageLimits& limits) {
    const Header& h = packed.header;
    if (!packed.refusal.empty())
        return record_package_skipped(db, kind, owner_id, h.data_hash, packed.refusal, created_ms);
    const std::uint64_t size = packed.bytes.size();
    if (auto too_big = package_size_refusal(size, std::nullopt, limits))
        return record_package_skipped(db, kind, owner_id, h.data_hash, *too_big, created_ms);
    CORVANE_TRY(used, db.query_int(kUsedBytes, kind, owner_id));
    const std::uint64_t used_bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(used->value_or(0), 0));
    if (auto full = package_size_refusal(size, used_bytes, limits))
        return record_package_skipped(db, kind, owner_id, h.data_hash, *full, created_ms);
    CORVANE_TRY(lent, db.lease(kStorePackage));
    auto& st = lent->stmt();
    st.bind(1, kind)
        .bind(2, owner_id)
        .bind(3, static_cast<std::int64_t>(h.format))
        .bind(4, static_cast<std::int64_t>(h.sim_version))
        .bind(5, h.data_hash)
        .bind(6, static_cast<std::int64_t>(h.bar_count))
        .bind(7, static_cast<std::int64_t>(size))
        .bind_blob(8, std::span(reinterpret_cast<const std::uint8_t*>(packed.bytes.data()), packed.bytes.size()))
        .bind(9, created_ms);
    CORVANE_TRY(ran, st.run());
    return records::experiment_package_rows(db, kind, owner_id);
}

Result<records::ExperimentPackageRow> store_experiment_package(sql::Db& db, std::string_view kind,
                                                               std::int64_t owner_id, Header header,
                                                               const BacktestData& data, std::int64_t created_ms) {
    return store_packed_package(db, kind, owner_id, pack_run_package(std::move(header), data), created_ms);
}

}  // namespace corvane::backtest
