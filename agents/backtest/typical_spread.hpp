#pragma once
// A proposed backtest spread for a market: the broker's own typical spread once enough quotes were
// recorded, else a typical retail spread for the instrument class, else a flat 15 points.
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace corvane::records {
class SharedDb;
}

namespace corvane::backtest {

struct TypicalSpread {
    double points = 15;
    std::string source = "flat";  // "broker", "class" or "flat"
    std::string basis;
};

// The class figure from the letters-and-digits symbol key and the series digits (none: unknown).
TypicalSpread class_spread(std::string_view key, std::optional<std::uint32_t> digits);

// Never fails.
TypicalSpread typical_spread(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms);

// {points, source, basis}
std::string typical_spread_json(const TypicalSpread& spread);

}  // namespace corvane::backtest
