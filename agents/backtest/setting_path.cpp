#include "agents/backtest/setting_path.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace corvane::backtest {

std::uint32_t saturating_u32(double value) {
    if (!(value > 0)) return 0;
    const double r = std::round(value);
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

namespace {

// An unsigned decimal index with an optional '+'; none for anything else or one too large.
std::optional<std::size_t> read_index(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::size_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::size_t d = static_cast<std::size_t>(c - '0');
        if (v > (std::numeric_limits<std::size_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

Status set_setting_by_path(backtest_model::StrategyConfig& config, std::string_view path, double value) {
    auto& e = config.exits;
    if (path == "risk_pct") {
        config.risk_pct = value;
    } else if (path == "threshold") {
        config.threshold = value;
    } else if (path == "exits.tp_r") {
        e.tp_r = value;
    } else if (path == "exits.sl_atr") {
        e.sl_atr = value;
    } else if (path == "exits.trail_atr") {
        e.trail_atr = value;
    } else if (path == "exits.breakeven_r") {
        e.breakeven_r = value;
    } else if (path == "exits.max_bars") {
        e.max_bars = saturating_u32(value);
    } else if (path.starts_with("signal.")) {
        std::string_view rest = path.substr(7);
        const std::size_t dot = rest.find('.');
        const auto index = read_index(rest.substr(0, dot));
        if (!index) return fail("bad signal index");
        const std::string_view name = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (name.empty()) return fail("missing parameter name");
        if (*index >= config.signals.size()) return fail("no such signal");
        config.signals[*index].params[std::string(name)] = value;
    } else {
        return fail("cannot vary " + std::string(path));
    }
    return {};
}

}  // namespace corvane::backtest
