#include "agents/backtest/data.hpp"

#include <fmt/format.h>

#include "agents/market/resample.hpp"
#include "agents/market/store.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

constexpr std::string_view kFundamentalsMissing =
    "No positioning or rates history is stored for this symbol yet (Settings \u2192 App behavior \u2192 Positioning "
    "and rates data): the fundamental filters block every entry until it is.";

}  // namespace

BarSeries make_bar_series(std::vector<market::Bar> bars) {
    BarSeries s;
    s.seconds.reserve(bars.size());
    for (const auto& b : bars) s.seconds.push_back(market::parse_mt_time(b.time).value_or(kNoTime));
    s.bars = std::move(bars);
    return s;
}

std::vector<std::string> strategy_timeframes(const backtest_model::StrategyConfig& config) {
    std::vector<std::string> out;
    bool desk = false;
    for (const auto& s : config.signals) {
        if (s.id == "desk_score") desk = true;
        if (!s.timeframe.empty()) out.push_back(text::to_upper_ascii(s.timeframe));
    }
    for (const auto& f : config.filters)
        if (!f.timeframe.empty()) out.push_back(text::to_upper_ascii(f.timeframe));
    if (desk) {
        out.emplace_back("H1");
        out.emplace_back("H4");
        out.emplace_back("D1");
    }
    return out;
}

bool uses_backtest_fundamentals(const backtest_model::StrategyConfig& config) {
    for (const auto& f : config.fundamentals)
        if (f.id == "not_crowded" || f.id == "funds_with" || f.id == "rates_with") return true;
    return false;
}

std::optional<std::int64_t> config_end_seconds(std::string_view to) {
    const std::string_view trimmed = text::trim(to);
    auto t = market::parse_mt_time(trimmed);
    if (!t) return std::nullopt;
    if (trimmed.find(':') == std::string_view::npos) *t += 86399;
    return t;
}

Result<BacktestData> load_backtest_data_with(const BarReader& read, std::int32_t digits,
                                             const backtest_model::StrategyConfig& config,
                                             const FundamentalReader& fundamentals) {
    const std::string tf = text::to_upper_ascii(config.timeframe);
    const auto length = market::timeframe_seconds(tf);
    if (!length) return fail(fmt::format("unknown timeframe {}", tf));
    const auto end = config_end_seconds(config.to);

    CORVANE_TRY(test_bars, read(tf, end));
    if (test_bars->size() < 100)
        return fail(fmt::format("Only {} {} bars of {} are cached. Download history first (Backtester \u2192 Price "
                               "history), or import a CSV.",
                               test_bars->size(), tf, config.symbol));
    BacktestData data;
    data.test = make_bar_series(std::move(*test_bars));
    data.digits = digits;

    const std::int64_t first_test = data.test.seconds.front() == kNoTime ? 0 : data.test.seconds.front();
    for (const auto& x : strategy_timeframes(config)) {
        const auto lx = market::timeframe_seconds(x);
        if (!lx) return fail(fmt::format("unknown timeframe {}", x));
        if (*lx <= *length) continue;
        CORVANE_TRY(stored, read(x, end));
        std::int64_t fx = INT64_MAX;
        if (!stored->empty())
            if (auto t = market::parse_mt_time(stored->front().time)) fx = *t;
        const bool usable = stored->size() >= 50 && fx <= first_test + 10 * *lx;
        if (usable) {
            data.extra.insert_or_assign(x, make_bar_series(std::move(*stored)));
            continue;
        }
        if (!stored->empty())
            data.warnings.push_back(
                fmt::format("{0} history is shorter than the {1} history; using {1} bars combined into {0}.", x, tf));
        data.extra.insert_or_assign(x, make_bar_series(market::resample_bars(data.test.bars, *lx)));
    }

    if (uses_backtest_fundamentals(config)) {
        if (fundamentals) {
            auto series = fundamentals(config.symbol);
            data.positioning.reserve(series.funds.size());
            for (const auto& p : series.funds) data.positioning.push_back({p.day, p.net, p.percentile});
            data.rates.reserve(series.rates.size());
            for (const auto& r : series.rates) data.rates.push_back({r.day, r.change_bp});
        }
        // Without either series the fundamental filters block every entry; the trader is told so.
        if (data.positioning.empty() && data.rates.empty()) data.warnings.emplace_back(kFundamentalsMissing);
    }
    return data;
}

Result<BacktestData> load_backtest_data(records::SharedDb& db, const backtest_model::StrategyConfig& config) {
    const std::string symbol = config.symbol;
    BarReader read = [&db, &symbol](std::string_view tf, std::optional<std::int64_t> end) {
        return market::load_bars_range(db, symbol, tf, std::nullopt, end);
    };
    // The digits are those of the test series, read before any bar so that the reader's order stays
    // plain; a missing series reads 5.
    const std::int32_t digits = market::series_digits(db, symbol, text::to_upper_ascii(config.timeframe));
    FundamentalReader fundamentals = [&db](std::string_view symbol) { return market::fundamental_series(db, symbol); };
    return load_backtest_data_with(read, digits, config, fundamentals);
}

}  // namespace corvane::backtest
