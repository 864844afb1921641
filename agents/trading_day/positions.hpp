#pragma once
// Open positions as the window passes them with a day request (the Expert Advisor's key/value
// texts), placed against the trading day: opened in it, before it, or neither.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/trading_day/day_frame.hpp"

namespace corvane::trading_day {

using PositionFields = std::map<std::string, std::string>;

struct PositionRow {
    std::optional<std::int64_t> time_ms;  // broker clock
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    std::int64_t ticket = 0;
    double lots = 0;
    double net = 0;  // profit + swap, in cents
    bool in_day = false;
    bool before_day = false;
    bool operator==(const PositionRow&) const = default;
};

// The whole text as a decimal number (sign, digits, fraction, exponent); 0 for a missing key or any
// other text ("inf" and "nan" included).
double position_number(const PositionFields& position, std::string_view key);

// One row per position whose side and ticket read, in the order given.
std::vector<PositionRow> parse_position_rows(const std::vector<PositionFields>& positions, const DayContext& ctx);

}  // namespace corvane::trading_day
