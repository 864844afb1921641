#pragma once
// The vocabulary of price history: the bar record, timeframe labels and lengths, the broker-time
// text of a bar and its seconds, the reading of the Expert Advisor's BARS rows, and the average
// true range.
//
// Bar times are on the broker's clock, written and read as if that clock were UTC.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::market {

// One candle; lists are oldest first.
struct Bar {
    std::string time;  // "%Y.%m.%d %H:%M" (or as received)
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;  // MetaTrader's tick volume; 0 when not known

    bool operator==(const Bar&) const = default;
};

// The MetaTrader periods, shortest first.
struct TimeframeInfo {
    std::string_view label;
    std::int64_t seconds;
};
inline constexpr TimeframeInfo kTimeframes[] = {
    {"M1", 60},     {"M5", 300},    {"M15", 900},    {"M30", 1800},
    {"H1", 3600},   {"H4", 14400},  {"D1", 86400},   {"W1", 604800},
};

// Bar length of a label, letters in any case ("m15" is M15); nothing for any other text.
std::optional<std::int64_t> timeframe_seconds(std::string_view label);
// The label as the tables store it (upper case), or nothing for an unknown label.
std::optional<std::string_view> canonical_timeframe(std::string_view label);

// Broker seconds of a bar time text: "%Y.%m.%d %H:%M:%S", "%Y.%m.%d %H:%M" or "%Y.%m.%d", also
// ISO-like ("2025-03-07T14:00:00"); white space around is ignored. Nothing when not a time.
std::optional<std::int64_t> parse_mt_time(std::string_view text);
// "%Y.%m.%d %H:%M"; "" for an instant outside the calendar's range.
std::string format_mt_time(std::int64_t seconds);

// One record of a BARS reply: field name to text (names matched exactly).
using BarRecord = std::map<std::string, std::string, std::less<>>;

// Reads the next bar from the records at `cursor`, moving the cursor past every record it looks
// at, dropped ones included, and raising `decimals` from each CLOSE text. Records without TIME or
// with an unreadable or non-finite price are dropped; a missing, unreadable or non-finite VOLUME
// reads as 0.
std::optional<Bar> read_bar_row(std::span<const BarRecord> records, std::size_t& cursor, std::uint32_t& decimals);

struct BarRows {
    std::vector<Bar> bars;  // in reply order
    std::uint32_t digits = 0;
};
BarRows parse_bar_rows(std::span<const BarRecord> records);

// Wilder's average true range at the last bar; nothing when there are not more bars than the
// period.
std::optional<double> atr_wilder(std::span<const Bar> bars, std::uint32_t period);

// Small number rules the market code shares.
// Floor division and remainder (the remainder has the divisor's sign).
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
inline std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }
// The larger of two numbers, ignoring one that is not a number.
double max_ignoring_nan(double a, double b);
// A total order for numbers that may be NaN (NaN after every number).
bool total_less(double a, double b);

}  // namespace corvane::market
