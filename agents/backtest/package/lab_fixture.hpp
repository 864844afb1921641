#pragma once
// Hand-made prices for tests and benchmarks of the price text and packages: the golden fixture
// (testdata/prices_golden.txt is its text) and a generated series of any length.
#include <cmath>
#include <limits>
#include <string_view>

#include "agents/backtest/package/price_text.hpp"

namespace corvane::backtest::testing {

// sha256sum of testdata/prices_golden.txt.
inline constexpr std::string_view kGoldenHash = "40bd07477072acffc889dd56b8632505ae2d8f3ce6fb7ba4c01b217d5cfd30cf";

// A main H1 series with every number form (and a time with seconds, and one that doesn't read),
// extra series given out of order (M5 before H4, M15 empty), funds and rates.
inline PriceSet golden_prices() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    PriceSet p;
    p.digits = 5;
    p.load_warnings = {"not part of the text"};
    p.bars = {{"1970.01.02 00:00", 1.0945, 1.0951, 1.094, 1.095, 1523},
              {"1970.01.01 00:01:30", 1, 0.1, 1e-7, -0.0, 0},
              {"not a time", nan, inf, -inf, 1e21, 123456.789}};
    p.extra["M5"] = {{"1969.12.31 23:00", -1.5, 2.5, 0.5, 1, 0}};
    p.extra["H4"] = {{"1970.01.02 00:00", 1.0931, 1.0952, 1.093, 1.095, 5620}};
    p.extra["M15"] = {};
    p.funds = {{1, 0.25, -0.75}, {-2, 3, 4}};
    p.rates = {{1, -1.25}};
    return p;
}

// `n` five-digit H1 bars from 2020.01.01 00:00, deterministic.
inline PriceSet generated_prices(std::size_t n) {
    PriceSet p;
    p.digits = 5;
    p.bars.reserve(n);
    const std::int64_t start = 1577836800;
    double price = 1.10000;
    for (std::size_t i = 0; i < n; ++i) {
        const double step = std::round(std::sin(static_cast<double>(i) * 0.37) * 40.0) / 100000.0;
        const double open = price;
        const double close = std::round((price + step) * 100000.0) / 100000.0;
        const double high = std::round((std::max(open, close) + 0.00012) * 100000.0) / 100000.0;
        const double low = std::round((std::min(open, close) - 0.00009) * 100000.0) / 100000.0;
        p.bars.push_back({market::format_mt_time(start + static_cast<std::int64_t>(i) * 3600), open, high, low, close,
                          static_cast<double>(100 + i % 900)});
        price = close;
    }
    return p;
}

}  // namespace corvane::backtest::testing

#include <cstdint>
#include <string>
#include <vector>

#include "agents/backtest/package/package.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::backtest::testing {

// The header the package writer makes for these prices under a config of that timeframe.
inline Header header_for(const PriceSet& prices, std::string_view timeframe, std::string_view kind = "backtest",
                         std::int64_t created_ms = 1'700'000'000'000) {
    Header h;
    h.kind = std::string(kind);
    h.sim_version = 2;
    h.app_version = "0.5.76";
    h.created_ms = created_ms;
    h.config.timeframe = std::string(timeframe);
    h.config.symbol = "EURUSD";
    h.trust = true;
    h.mc_runs = 1000;
    h.mc_seed = 11400714819323198485ull;
    h.digits = prices.digits;
    std::uint64_t bars = prices.bars.size();
    for (const auto& [name, list] : prices.extra) bars += list.size();
    auto source = [](std::string_view tf, const std::vector<Bar>& list, std::string text) {
        return SeriesSource{std::string(tf), std::move(text), list.size(), list.empty() ? "" : list.front().time,
                            list.empty() ? "" : list.back().time};
    };
    h.sources.push_back(source(timeframe, prices.bars, "MetaTrader"));
    for (const auto& [name, list] : prices.extra) h.sources.push_back(source(name, list, "MetaTrader"));
    h.time_note = "Bar times are the broker's server time, as MetaTrader reports them (not converted to your time zone).";
    h.spread_model = "constant 15 points (no hour-of-week widening)";
    h.load_warnings = prices.load_warnings;
    h.data_hash = prices_data_hash(prices, timeframe);
    h.bar_count = bars;
    return h;
}

// Raw DEFLATE of a header line, one line feed and a price text.
inline std::vector<std::uint8_t> payload_of(std::string_view header_line, std::string_view price_text) {
    std::string text(header_line);
    text += '\n';
    text += price_text;
    auto z = deflate_raw(text);
    return std::vector<std::uint8_t>(z->begin(), z->end());
}

// A stored package row, written with the package writer's statement.
inline Status insert_stored_package(sql::Db& db, std::string_view kind, std::int64_t owner, const Header& h,
                                    const std::vector<std::uint8_t>& payload) {
    auto st = db.prepare(
        "INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, "
        "bytes, payload, state, reason, created_ms, deleted_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'stored', '', "
        "?9, NULL)");
    if (!st) return std::unexpected(st.error());
    st->bind(1, kind)
        .bind(2, owner)
        .bind(3, static_cast<std::int64_t>(h.format))
        .bind(4, static_cast<std::int64_t>(h.sim_version))
        .bind(5, h.data_hash)
        .bind(6, static_cast<std::int64_t>(h.bar_count))
        .bind(7, static_cast<std::int64_t>(payload.size()))
        .bind_blob(8, payload)
        .bind(9, h.created_ms);
    return st->run();
}

}  // namespace corvane::backtest::testing
