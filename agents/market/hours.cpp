#include "agents/market/hours.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_set>

#include "agents/market/bars.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

// The slot index of t, or -1 when the hours have no slots.
int slot_of(const MarketHours& h, std::int64_t t) {
    if (h.open_slots.empty()) return -1;
    return h.daily ? weekday_of(t) : weekday_of(t) * 24 + hour_of(t);
}

// Easter Sunday (month, day) by the anonymous Gregorian computus.
std::pair<int, int> easter(std::int64_t y) {
    std::int64_t a = y % 19, b = floor_div(y, 100), c = floor_mod(y, 100), d = floor_div(b, 4), e = floor_mod(b, 4);
    std::int64_t f = floor_div(b + 8, 25), g = floor_div(b - f + 1, 3);
    std::int64_t h = floor_mod(19 * floor_mod(y, 19) + b - d - g + 15, 30);
    (void)a;
    std::int64_t i = floor_div(c, 4), k = floor_mod(c, 4);
    std::int64_t l = floor_mod(32 + 2 * e + 2 * i - h - k, 7);
    std::int64_t m = floor_div(floor_mod(y, 19) + 11 * h + 22 * l, 451);
    std::int64_t month = floor_div(h + l - 7 * m + 114, 31);
    std::int64_t day = floor_mod(h + l - 7 * m + 114, 31) + 1;
    return {static_cast<int>(month), static_cast<int>(day)};
}

}  // namespace

std::int64_t week_number(std::int64_t t) { return floor_div(t + 259200, 604800); }
int weekday_of(std::int64_t t) { return static_cast<int>(floor_mod(floor_div(t, 86400) + 3, 7)); }
int hour_of(std::int64_t t) { return static_cast<int>(floor_mod(t, 86400) / 3600); }

MarketHours learn_market_hours(std::span<const std::int64_t> times, std::int64_t bar_seconds) {
    MarketHours h;
    std::unordered_set<std::int64_t> weeks;
    for (auto t : times) weeks.insert(week_number(t));
    h.weeks = weeks.size();
    if (bar_seconds >= 604800) {
        h.every_bar = true;
        h.learned = true;
        return h;
    }
    h.daily = bar_seconds >= 86400;
    const std::size_t slots = h.daily ? 7 : 168;
    h.open_slots.assign(slots, false);
    if (h.weeks >= 4) {
        std::vector<std::set<std::int64_t>> seen(slots);
        for (auto t : times) seen[static_cast<std::size_t>(slot_of(h, t))].insert(week_number(t));
        const auto threshold = std::max<std::uint64_t>((3 * h.weeks + 9) / 10, 1);  // ceil(0.3 × weeks)
        for (std::size_t s = 0; s < slots; ++s) h.open_slots[s] = seen[s].size() >= threshold;
        h.learned = true;
    } else {
        for (std::size_t s = 0; s < slots; ++s) h.open_slots[s] = h.daily ? s <= 4 : (s >= 1 && s <= 116);
    }
    return h;
}

bool in_closed_slot(const MarketHours& hours, std::int64_t t) {
    int s = slot_of(hours, t);
    return s >= 0 && !hours.open_slots[static_cast<std::size_t>(s)];
}

bool is_market_holiday(std::int64_t t) {
    const std::int64_t days = floor_div(t, 86400);
    if (days < -100'000'000 || days > 100'000'000) return false;
    int y = 0, m = 0, d = 0;
    civil_from_days(days, y, m, d);
    if ((m == 1 && d == 1) || (m == 12 && (d == 24 || d == 25 || d == 26 || d == 31))) return true;
    auto [em, ed] = easter(y);
    const std::int64_t sunday = days_from_civil(y, em, ed);
    return days == sunday - 2 || days == sunday + 1;
}

bool HolidayMemo::operator()(std::int64_t t) {
    const std::int64_t day = floor_div(t, 86400);
    if (day != day_) {
        day_ = day;
        holiday_ = is_market_holiday(t);
    }
    return holiday_;
}

GapScan scan_gaps(std::span<const std::int64_t> times, std::int64_t L, const MarketHours& hours, std::int64_t from,
                  std::int64_t to) {
    GapScan scan;
    if (L <= 0) return scan;
    const std::uint64_t minimum = L <= 60 ? 15 : L <= 300 ? 3 : 1;
    std::uint64_t examined = 0;
    HolidayMemo holiday;
    for (std::size_t i = 1; i < times.size() && !scan.capped; ++i) {
        const std::int64_t h = times[i - 1], g = times[i];
        if (h > to || g <= h + L || g < from) continue;
        std::uint64_t total = 0, inside = 0;
        std::int64_t first = 0, last = 0;
        for (std::int64_t s = h + L; s < g; s += L) {
            if (examined >= kScanLimit) {
                scan.capped = true;
                break;
            }
            ++examined;
            if (!hours.every_bar && in_closed_slot(hours, s)) continue;
            const bool in_window = s >= from && s <= to;
            if (holiday(s)) {
                if (in_window) ++scan.holiday_missing;
                continue;
            }
            ++total;
            if (in_window) {
                if (inside == 0) first = s;
                last = s;
                ++inside;
            }
            if (s > std::numeric_limits<std::int64_t>::max() - L) break;
        }
        if (total >= minimum && inside > 0) {
            scan.gaps.push_back(Gap{format_mt_time(first), format_mt_time(last), first, last, inside});
            scan.missing += inside;
        }
    }
    return scan;
}

}  // namespace corvane::market
