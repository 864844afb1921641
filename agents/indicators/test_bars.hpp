#pragma once
// Bar series for the indicator tests: deterministic, with trending, ranging and volatile stretches.
#include <cmath>
#include <cstdint>
#include <vector>

#include "agents/market/bars.hpp"

namespace corvane::indicators::testing {

inline std::vector<market::Bar> make_bars(std::size_t n, std::uint64_t seed = 7, double volume = 100) {
    std::vector<market::Bar> bars;
    std::uint64_t s = seed;
    auto rnd = [&] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>((s >> 11) & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 53);
    };
    double price = 100;
    const std::int64_t start = 1704067200;  // 2024-01-01 00:00
    for (std::size_t i = 0; i < n; ++i) {
        const double drift = (i / 150) % 3 == 0 ? 0.15 : (i / 150) % 3 == 1 ? -0.1 : 0.0;
        const double vol = (i / 400) % 2 ? 2.0 : 0.7;
        const double open = price;
        const double close = std::max(1.0, open + drift + (rnd() - 0.5) * 2 * vol);
        const double high = std::max(open, close) + rnd() * vol;
        const double low = std::min(open, close) - rnd() * vol;
        bars.push_back({market::format_mt_time(start + static_cast<std::int64_t>(i) * 3600), open, high, low, close,
                        volume > 0 ? volume + std::floor(rnd() * volume) : 0});
        price = close;
    }
    return bars;
}

inline std::vector<market::Bar> bars_from_closes(const std::vector<double>& closes) {
    std::vector<market::Bar> bars;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const double o = i ? closes[i - 1] : closes[i];
        bars.push_back({market::format_mt_time(1704067200 + static_cast<std::int64_t>(i) * 86400), o,
                        std::max(o, closes[i]) + 0.5, std::min(o, closes[i]) - 0.5, closes[i], 100});
    }
    return bars;
}

}  // namespace corvane::indicators::testing
