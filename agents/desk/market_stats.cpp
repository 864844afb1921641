#include "agents/desk/market_stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "agents/brief/technicals.hpp"
#include "core/text/text.hpp"

namespace corvane::desk {
namespace {

constexpr std::array<std::string_view, 15> kCurrencies = {"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD",
                                                          "XAU", "XAG", "CNH", "SEK", "NOK", "MXN", "ZAR"};

bool known_currency(std::string_view code) {
    return std::find(kCurrencies.begin(), kCurrencies.end(), code) != kCurrencies.end();
}

std::vector<double> daily_returns(const std::vector<double>& closes) {
    std::vector<double> out;
    if (closes.size() < 2) return out;
    out.reserve(closes.size() - 1);
    for (std::size_t i = 1; i < closes.size(); ++i)
        out.push_back(closes[i - 1] > 0 ? closes[i] / closes[i - 1] - 1 : 0.0);
    return out;
}

std::optional<double> correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 20) return std::nullopt;
    const double* x = a.data() + (a.size() - n);
    const double* y = b.data() + (b.size() - n);
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    if (!(sxx > 0) || !(syy > 0)) return std::nullopt;
    return text::round_dp(sxy / std::sqrt(sxx * syy), 2);
}

}  // namespace

MarketStats market_stats(const std::vector<brief::SymbolTechnicals>& list) {
    MarketStats out;
    std::vector<std::vector<double>> returns;
    for (const auto& t : list) {
        if (t.closes_d1.size() < 22) continue;
        out.symbols.push_back(t.symbol);
        returns.push_back(daily_returns(t.closes_d1));
    }
    const std::size_t n = returns.size();
    out.correlation.assign(n, std::vector<std::optional<double>>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) out.correlation[i][j] = out.correlation[j][i] = correlation(returns[i], returns[j]);

    struct Sum {
        double d1 = 0, d5 = 0;
        std::uint32_t pairs = 0;
    };
    std::map<std::string, Sum> sums;  // alphabetical
    for (const auto& t : list) {
        const std::string up = text::to_upper_ascii(t.symbol);
        std::size_t letters = 0;
        while (letters < up.size() && up[letters] >= 'A' && up[letters] <= 'Z') ++letters;
        if (letters < 6) continue;
        const std::string base = up.substr(0, 3), quote = up.substr(3, 3);
        if (!known_currency(base) || !known_currency(quote)) continue;
        const auto& c = t.closes_d1;
        if (c.size() < 6) continue;
        const double last = c.back(), prev = c[c.size() - 2], prev5 = c[c.size() - 6];
        if (!(prev > 0) || !(prev5 > 0)) continue;
        const double d1 = (last - prev) / prev * 100, d5 = (last - prev5) / prev5 * 100;
        auto& b = sums[base];
        b.d1 += d1;
        b.d5 += d5;
        ++b.pairs;
        auto& q = sums[quote];
        q.d1 -= d1;
        q.d5 -= d5;
        ++q.pairs;
    }
    for (const auto& [code, s] : sums)
        out.strength.push_back({code, text::round_dp(s.d1 / s.pairs, 3), text::round_dp(s.d5 / s.pairs, 3), s.pairs});
    std::stable_sort(out.strength.begin(), out.strength.end(),
                     [](const Strength& a, const Strength& b) { return a.change_5d_pct > b.change_5d_pct; });
    return out;
}

Json market_stats_value(const MarketStats& stats) {
    Json strength = Json::array();
    for (const auto& s : stats.strength)
        strength.push_back(Json{{"currency", s.currency},
                                {"change_1d_pct", s.change_1d_pct},
                                {"change_5d_pct", s.change_5d_pct},
                                {"pairs", s.pairs}});
    Json corr = Json::array();
    for (const auto& row : stats.correlation) {
        Json r = Json::array();
        for (const auto& cell : row) r.push_back(cell ? Json(*cell) : Json());
        corr.push_back(std::move(r));
    }
    return Json{{"correlation", std::move(corr)}, {"strength", std::move(strength)}, {"symbols", stats.symbols}};
}

std::string market_stats_text(const MarketStats& stats) {
    std::string out;
    if (!stats.strength.empty()) {
        out = "Currency strength (avg % vs. watchlist peers, 1d / 5d): ";
        for (std::size_t i = 0; i < stats.strength.size(); ++i) {
            const auto& s = stats.strength[i];
            if (i) out += ", ";
            out += fmt::format("{} {:+.2f}/{:+.2f}", s.currency, s.change_1d_pct, s.change_5d_pct);
        }
        out += "\n";
    }
    std::vector<std::string> pairs;
    for (std::size_t i = 0; i < stats.symbols.size(); ++i)
        for (std::size_t j = i + 1; j < stats.symbols.size(); ++j) {
            if (i >= stats.correlation.size() || j >= stats.correlation[i].size()) continue;
            const auto& cell = stats.correlation[i][j];
            if (cell && std::abs(*cell) >= 0.7)
                pairs.push_back(fmt::format("{}/{} {:+.2f}", stats.symbols[i], stats.symbols[j], *cell));
        }
    if (!pairs.empty()) out += fmt::format("Highly correlated (60d daily returns): {}\n", fmt::join(pairs, ", "));
    return out;
}

}  // namespace corvane::desk
