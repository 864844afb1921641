#pragma once
// Currency exposure of positions: the legs a symbol puts on (long or short one currency), and the
// per-currency cap of the code desks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::instruments {

struct Leg {
    std::string currency;  // three letters, or "OIL" / "GAS"
    int sign = 1;          // +1 long, -1 short
    bool operator==(const Leg&) const = default;
};

struct OpenPosition {
    std::string symbol;
    std::string side;  // "buy" (any case), anything else is a sell
};

// 0 or 2 legs; `side` "buy" (ASCII case ignored) is long.
std::vector<Leg> symbol_legs(std::string_view symbol, std::string_view side);
// The refusal sentence when opening (symbol, side) would make more than `cap` positions lean the same
// way on one currency; none when it may open (or `cap` is 0).
std::optional<std::string> currency_cap_refusal(std::string_view symbol, std::string_view side,
                                                const std::vector<OpenPosition>& positions, std::uint32_t cap);
// "1st", "2nd", "3rd", "4th", "11th", "21st", ...
std::string ordinal(std::uint64_t n);

}  // namespace corvane::instruments
