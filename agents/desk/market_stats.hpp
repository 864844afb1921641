#pragma once
// Currency strength and correlation of a watchlist, from each symbol's daily closes: how strong
// each currency was against the others over one and five days, and how closely the symbols' daily
// returns move together; and the (at most) two prompt lines that tell it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::brief {
struct SymbolTechnicals;
}

namespace corvane::desk {

struct Strength {
    std::string currency;
    double change_1d_pct = 0;
    double change_5d_pct = 0;
    std::uint32_t pairs = 0;
    bool operator==(const Strength&) const = default;
};

struct MarketStats {
    std::vector<Strength> strength;  // strongest (five-day) first
    std::vector<std::string> symbols;  // those with 22 closes or more, in input order
    std::vector<std::vector<std::optional<double>>> correlation;  // symbols x symbols, 2 decimals
    bool operator==(const MarketStats&) const = default;
};

// Reads only `symbol` and `closes_d1`; never fails. Returns are aligned by position (their ends),
// not by date.
MarketStats market_stats(const std::vector<brief::SymbolTechnicals>& list);
// The stored value: keys in byte order (correlation, strength, symbols).
Json market_stats_value(const MarketStats& stats);
// Zero, one or two lines, each ending "\n".
std::string market_stats_text(const MarketStats& stats);

}  // namespace corvane::desk
