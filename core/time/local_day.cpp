#include "core/time/local_day.hpp"

#include "core/time/time.hpp"

namespace corvane {

std::optional<std::int64_t> local_midnight_ms(int year, int month, int day, std::string_view zone) {
    if (!is_valid_date(year, month, day)) return std::nullopt;
    const std::string name = zone.empty() ? local_zone_name() : std::string(zone);
    CivilTime midnight;
    midnight.year = year;
    midnight.month = month;
    midnight.day = day;
    auto at = from_zone(midnight, name, LocalChoice::Earliest);
    if (!at) return std::nullopt;
    // A midnight the clock jumps over lands on the moment of the change, later that night.
    auto back = to_zone(*at, name);
    if (!back || !(back->local == midnight)) return std::nullopt;
    return *at;
}

std::string local_time_label(std::int64_t at_ms, std::optional<std::int64_t> reference_ms) {
    if (!utc_in_calendar_range(at_ms) || (reference_ms && !utc_in_calendar_range(*reference_ms))) return {};
    const ZonedCivil at = to_local(at_ms);
    bool same_day = false;
    if (reference_ms) {
        const ZonedCivil ref = to_local(*reference_ms);
        same_day = at.local.year == ref.local.year && at.local.month == ref.local.month && at.local.day == ref.local.day;
    }
    return format_civil(at.local, same_day ? "%H:%M" : "%a %H:%M", at.offset_seconds, at.abbreviation);
}

}  // namespace corvane
