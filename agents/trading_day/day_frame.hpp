#pragma once
// The trading day's frame: the broker's calendar date (midnight to midnight on the broker's clock),
// its bounds on that clock and in UTC, its relation to the broker's today, the explanatory texts
// the day screens show, and the check that a day may receive a plan or anything else written to it.
//
// Trade times are milliseconds on the broker's clock, so a day's bounds are whole multiples of
// 86,400,000 ms; broker time = UTC + offset_s, and the offset is optional (never measured).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::trading_day {

inline constexpr std::int64_t kDayMs = 86'400'000;

inline constexpr std::string_view kDayTextRefused = "the day should look like 2026-01-31";
inline constexpr std::string_view kDayBefore2000 = "choose a day from 2000 on";
inline constexpr std::string_view kDayTooLate = "you can plan up to tomorrow";

// The one reader of every day text: "%Y-%m-%d" (a year of one to four digits, a month and a day of
// one or two digits), nothing before or after it. An impossible date is refused. Gives the day
// number (days since 1970-01-01, negative before it).
std::optional<std::int64_t> parse_day(std::string_view text);
// "YYYY-MM-DD" of a day number.
std::string day_text(std::int64_t day_number);
// A day text written back in its stored form; none when it does not read.
std::optional<std::string> normalise_day(std::string_view text);

// The broker's today: the date of now + offset read as UTC, or the UTC date of now without one.
std::int64_t broker_today(std::optional<std::int64_t> offset_s, std::int64_t now_ms);

// "UTC+2", "UTC-5", "UTC+5:30", "UTC-0:30", "UTC+0"; minutes only from a remainder of 60 s.
std::string offset_label(std::int64_t offset_s);

// The trader's day text: trimmed; empty means the broker's today, anything else must read as a day
// (refused with kDayTextRefused).
Result<std::int64_t> resolve_day_text(std::string_view text, std::optional<std::int64_t> offset_s,
                                      std::int64_t now_ms);

struct DayContext {
    std::string day;  // "YYYY-MM-DD"
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::optional<std::int64_t> offset_s;
    bool offset_known = false;
    bool approximate = false;
    bool dst_change_between = false;
    std::optional<std::int64_t> utc_start_ms;
    std::optional<std::int64_t> utc_end_ms;
    std::string broker_today;
    bool is_today = false;
    bool is_future = false;
    std::vector<std::string> rules;
    std::vector<std::string> notes;
    bool operator==(const DayContext&) const = default;
};

// The five texts every day screen shows about what the day holds.
const std::vector<std::string>& day_rules();

// The frame of one day for an offset and now. Pure; never fails.
DayContext broker_clock_notes(std::int64_t day_number, std::optional<std::int64_t> offset_s, std::int64_t now_ms);

// The check before anything is written to a day: a day from 2000 on, no later than the broker's
// tomorrow. Answers one of the three sentences above.
Status check_plan_day(const DayContext& ctx);

// The context's JSON object, keys in the order above.
void write_day_context(JsonWriter& w, const DayContext& ctx);
std::string day_context_json(const DayContext& ctx);

}  // namespace corvane::trading_day
