#pragma once
// When a series' market trades, a fixed holiday calendar and the scan for holes in a series: the
// pieces the series audit uses to tell bars that are really missing from closed hours.
// All times are broker seconds; weekdays and hours are those of the broker clock.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace corvane::market {

struct MarketHours {
    std::vector<bool> open_slots;  // 168 hour-of-week slots, 7 weekday slots (daily) or none (weekly)
    std::uint64_t weeks = 0;       // distinct weeks among the bars
    bool daily = false;
    bool every_bar = false;        // weekly bars: every bar time is expected
    bool learned = false;          // false: a forex week was assumed
};

struct Gap {
    std::string from;
    std::string to;
    std::int64_t from_t = 0;
    std::int64_t to_t = 0;
    std::uint64_t missing = 0;
};

struct GapScan {
    std::vector<Gap> gaps;
    std::uint64_t missing = 0;
    std::uint64_t holiday_missing = 0;
    bool capped = false;
};

inline constexpr std::uint64_t kScanLimit = 20'000'000;

// Monday-based week number, weekday (Monday 0) and hour of a broker time.
std::int64_t week_number(std::int64_t t);
int weekday_of(std::int64_t t);
int hour_of(std::int64_t t);

// From the bar times (oldest first, at least one) and the bar length.
MarketHours learn_market_hours(std::span<const std::int64_t> times, std::int64_t bar_seconds);
// Whether the slot of t exists and is closed.
bool in_closed_slot(const MarketHours& hours, std::int64_t t);

// 1 January, 24, 25, 26 and 31 December, Good Friday and Easter Monday.
bool is_market_holiday(std::int64_t t);

// Holidays by day number, each day's answer worked out once.
class HolidayMemo {
public:
    bool operator()(std::int64_t t);

private:
    std::int64_t day_ = std::numeric_limits<std::int64_t>::min();
    bool holiday_ = false;
};

// Holes between consecutive bars inside the window from..to (both included).
GapScan scan_gaps(std::span<const std::int64_t> times, std::int64_t bar_seconds, const MarketHours& hours,
                  std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                  std::int64_t to = std::numeric_limits<std::int64_t>::max());

}  // namespace corvane::market
