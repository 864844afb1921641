#include "agents/trading_day/day_frame.hpp"

#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "agents/records/day_helpers.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// a + b × 1000, held at the ends of the 64-bit range (an absurd stored offset must not wrap).
std::int64_t add_seconds(std::int64_t ms, std::int64_t seconds, bool subtract = false) {
    std::int64_t delta = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &delta)) delta = seconds < 0 ? kI64Min : kI64Max;
    std::int64_t out = 0;
    const bool over = subtract ? __builtin_sub_overflow(ms, delta, &out) : __builtin_add_overflow(ms, delta, &out);
    if (!over) return out;
    const bool up = subtract ? delta < 0 : delta > 0;
    return up ? kI64Max : kI64Min;
}

// One to max_digits ASCII digits from pos.
bool read_digits(std::string_view s, std::size_t& pos, int max_digits, int& out) {
    int n = 0;
    int value = 0;
    while (pos < s.size() && n < max_digits && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++n;
    }
    if (n == 0) return false;
    out = value;
    return true;
}

int year_of(std::int64_t day_number) {
    int y = 0, m = 0, d = 0;
    civil_from_days(day_number, y, m, d);
    return y;
}

}  // namespace

std::optional<std::int64_t> parse_day(std::string_view text) {
    std::size_t pos = 0;
    int y = 0, m = 0, d = 0;
    if (!read_digits(text, pos, 4, y)) return std::nullopt;
    if (pos >= text.size() || text[pos++] != '-') return std::nullopt;
    if (!read_digits(text, pos, 2, m)) return std::nullopt;
    if (pos >= text.size() || text[pos++] != '-') return std::nullopt;
    if (!read_digits(text, pos, 2, d)) return std::nullopt;
    if (pos != text.size() || !is_valid_date(y, m, d)) return std::nullopt;
    return days_from_civil(y, m, d);
}

std::string day_text(std::int64_t day_number) {
    int y = 0, m = 0, d = 0;
    civil_from_days(day_number, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

std::optional<std::string> normalise_day(std::string_view text) {
    auto n = parse_day(text);
    if (!n) return std::nullopt;
    return day_text(*n);
}

std::int64_t broker_today(std::optional<std::int64_t> offset_s, std::int64_t now_ms) {
    const std::int64_t broker_ms = offset_s ? add_seconds(now_ms, *offset_s) : now_ms;
    const auto date = utc_date_from_ms(broker_ms);
    return days_from_civil(date.year, date.month, date.day);
}

std::string offset_label(std::int64_t offset_s) {
    const bool negative = offset_s < 0;
    const std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(offset_s) : static_cast<std::uint64_t>(offset_s);
    const std::uint64_t hours = abs / 3600;
    const std::uint64_t rest = abs % 3600;
    if (rest >= 60) return fmt::format("UTC{}{}:{:02}", negative ? '-' : '+', hours, rest / 60);
    return fmt::format("UTC{}{}", negative ? '-' : '+', hours);
}

Result<std::int64_t> resolve_day_text(std::string_view text, std::optional<std::int64_t> offset_s,
                                      std::int64_t now_ms) {
    const auto trimmed = text::trim(text);
    if (trimmed.empty()) return broker_today(offset_s, now_ms);
    auto n = parse_day(trimmed);
    if (!n) return fail(std::string(kDayTextRefused));
    return *n;
}

const std::vector<std::string>& day_rules() {
    static const std::vector<std::string> rules{
        "The trading day is your broker's calendar date, midnight to midnight on the broker's clock: the same day "
        "the journal, History and Performance use.",
        "Results count on the day a trade closed: a trade opened the day before and closed in this day counts here, "
        "marked as opened before the day.",
        "Trades opened in this day and closed later count on the day they closed; they're listed apart.",
        "Positions still open aren't in the day's results: they're shown apart with their floating profit or loss.",
        "Plan comparisons look at the trades opened during the day, and only at what can be checked: symbols, entry "
        "hours, playbooks you assigned, checklists and the numbers you wrote down.",
    };
    return rules;
}

DayContext broker_clock_notes(std::int64_t day_number, std::optional<std::int64_t> offset_s, std::int64_t now_ms) {
    const std::int64_t today = broker_today(offset_s, now_ms);
    const std::int64_t lo = std::min(day_number, today);
    const std::int64_t hi = std::max(day_number, today);

    bool change_between = false;
    for (int y = year_of(lo), last = year_of(hi); y <= last && !change_between; ++y) {
        for (const auto& ymd : records::clock_change_days(y)) {
            const std::int64_t d = std::chrono::sys_days(ymd).time_since_epoch().count();
            if (lo < d && d <= hi) {
                change_between = true;
                break;
            }
        }
    }

    DayContext c;
    c.day = day_text(day_number);
    c.start_ms = day_number * kDayMs;
    c.end_ms = c.start_ms + kDayMs;
    c.offset_s = offset_s;
    c.offset_known = offset_s.has_value();
    c.is_today = day_number == today;
    c.is_future = today < day_number;
    c.approximate = c.offset_known && !c.is_today;
    c.dst_change_between = change_between;
    if (offset_s) {
        c.utc_start_ms = add_seconds(c.start_ms, *offset_s, true);
        c.utc_end_ms = add_seconds(c.end_ms, *offset_s, true);
    }
    c.broker_today = day_text(today);
    c.rules = day_rules();
    if (!offset_s) {
        c.notes.emplace_back(
            "Your broker clock's offset from UTC hasn't been measured yet (connect MetaTrader once). Until then, "
            "moods, the calendar and when a plan was written can't be lined up with the broker day exactly: they "
            "show as unknown rather than guessed.");
    } else if (!c.is_today) {
        if (change_between) {
            c.notes.push_back(fmt::format(
                "Times in your own clock use your broker's current offset ({}). A daylight-saving change lies between "
                "this day and today, so it may have been an hour different then: those times are approximate.",
                offset_label(*offset_s)));
        } else {
            c.notes.push_back(fmt::format(
                "Times in your own clock use your broker's current offset ({}), measured recently: for this day they "
                "are approximate.",
                offset_label(*offset_s)));
        }
    }
    return c;
}

Status check_plan_day(const DayContext& ctx) {
    auto day = parse_day(text::trim(ctx.day));
    if (!day || year_of(*day) < 2000) return fail(std::string(kDayBefore2000));
    auto today = parse_day(text::trim(ctx.broker_today));
    if (!today) return fail(std::string(kDayTextRefused));
    if (*day > *today + 1) return fail(std::string(kDayTooLate));
    return {};
}

void write_day_context(JsonWriter& w, const DayContext& c) {
    w.begin_object()
        .field("day", c.day)
        .field("start_ms", c.start_ms)
        .field("end_ms", c.end_ms)
        .field("offset_s", c.offset_s)
        .field("offset_known", c.offset_known)
        .field("approximate", c.approximate)
        .field("dst_change_between", c.dst_change_between)
        .field("utc_start_ms", c.utc_start_ms)
        .field("utc_end_ms", c.utc_end_ms)
        .field("broker_today", c.broker_today)
        .field("is_today", c.is_today)
        .field("is_future", c.is_future)
        .key("rules")
        .strings(c.rules)
        .key("notes")
        .strings(c.notes)
        .end_object();
}

std::string day_context_json(const DayContext& c) {
    JsonWriter w;
    write_day_context(w, c);
    return w.take();
}

}  // namespace corvane::trading_day
