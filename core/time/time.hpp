#pragma once
// Calendar helpers over epoch milliseconds: UTC and local date/time texts in the "C" locale
// (no locale is consulted), and time zones from the system's zone database.
//
// Local time is the zone named by set_local_zone (tests), else by $TZ when it names a zone,
// else the system's zone (/etc/localtime), else UTC.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace date {
class time_zone;
}

namespace corvane {

// A calendar date and wall time without a zone (proleptic Gregorian).
struct CivilTime {
    int year = 1970;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59
    int millisecond = 0;
    int iso_weekday = 4;  // 1 Monday ... 7 Sunday (output only)

    bool operator==(const CivilTime& o) const {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
               second == o.second && millisecond == o.millisecond;
    }
};

// Days since 1970-01-01 of a date, and back.
std::int64_t days_from_civil(int year, int month, int day);
void civil_from_days(std::int64_t days, int& year, int& month, int& day);
bool is_valid_date(int year, int month, int day);

// Epoch milliseconds read as UTC, and a UTC wall time as epoch milliseconds.
CivilTime utc_civil(std::int64_t ms);
std::int64_t utc_ms(const CivilTime& t);

// Start of the UTC day holding ms, and of the next one.
std::int64_t utc_day_start_ms(std::int64_t ms);
std::int64_t next_utc_day_start_ms(std::int64_t ms);

// strftime-like formatting of a civil time, "C" locale. Supported: %Y %m %d %H %M %S %F (%Y-%m-%d)
// %T (%H:%M:%S) %j %y %e %I %p %a %A %b %B %u (1-7, Monday 1) %w (0-6, Sunday 0) %3f (milliseconds)
// %-d (day without padding) %z (+hhmm) %Z (zone abbreviation) %%; the offset and abbreviation come from the caller.
std::string format_civil(const CivilTime& t, std::string_view fmt, int offset_seconds = 0,
                         std::string_view abbreviation = "UTC");

std::string format_utc(std::int64_t ms, std::string_view fmt);

// The calendar range the date texts of reports cover: four-digit years (0000-9999).
bool utc_in_calendar_range(std::int64_t ms);

// The calendar date of epoch milliseconds read as UTC. Applied to a broker-clock time it gives the
// broker's calendar day. A time outside the calendar range gives 1970-01-01.
struct UtcDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    int ordinal = 1;      // day of the year, 1-366
    int iso_weekday = 4;  // 1 Monday ... 7 Sunday
    bool operator==(const UtcDate&) const = default;
};
UtcDate utc_date_from_ms(std::int64_t ms);
// "YYYY-MM-DD" of the UTC day.
std::string utc_date_text(std::int64_t ms);
// RFC 3339 in UTC with six fractional digits: "2026-03-09T14:05:07.123456Z".
std::string rfc3339_micros(std::int64_t epoch_us);
// Writes the same into buf (27 bytes, no terminator) and returns the length written.
std::size_t rfc3339_micros_into(char* buf, std::int64_t epoch_us);
// RFC 3339 in UTC with milliseconds: "2026-03-09T14:05:07.123Z".
std::string rfc3339_ms(std::int64_t ms);

// Microseconds since the epoch on the wall clock (0 before 1970).
std::int64_t now_us();

// ---------------------------------------------------------------------------------------------
// Zones

struct ZonedCivil {
    CivilTime local;
    int offset_seconds = 0;    // local minus UTC
    std::string abbreviation;  // "CET", "EEST", ...
};

// How a local wall time that a zone skips (spring forward) or repeats (fall back) is resolved.
enum class LocalChoice { Earliest, Latest, Refuse };

bool zone_exists(std::string_view zone);
// "unknown time zone {name}" when the database has no such zone.
Result<ZonedCivil> to_zone(std::int64_t ms, std::string_view zone);
// A wall time in a zone as epoch ms; with Refuse, a skipped or repeated time fails
// "{time} does not exist in {zone}" / "{time} is ambiguous in {zone}".
Result<std::int64_t> from_zone(const CivilTime& local, std::string_view zone,
                               LocalChoice choice = LocalChoice::Earliest);
Result<std::string> format_in_zone(std::int64_t ms, std::string_view zone, std::string_view fmt);

// Local time.
std::string local_zone_name();
// The system's zone (/etc/localtime), or none when it cannot be read. Looked up again at most once a
// minute: each lookup reads the file system, and a status asks for local time many times.
const date::time_zone* system_zone();
// Tests: fix the local zone ("" goes back to $TZ / the system's zone).
void set_local_zone(std::string zone);
ZonedCivil to_local(std::int64_t ms);
std::int64_t from_local(const CivilTime& local, LocalChoice choice = LocalChoice::Earliest);
std::string format_local(std::int64_t ms, std::string_view fmt);

}  // namespace corvane
