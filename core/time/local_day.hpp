#pragma once
// The computer's local day: where a local date begins, and the short clock labels screens and
// sentences show for an instant.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// 00:00:00 of the date in `zone` ("" is the local zone of core/time) as epoch ms. When the clock is
// set back across midnight, the earlier instant; when it jumps over midnight, or the zone is unknown
// or the date invalid, none.
std::optional<std::int64_t> local_midnight_ms(int year, int month, int day, std::string_view zone = {});

// The instant in the local zone: "%H:%M" when it falls on the reference's local date, else
// "%a %H:%M"; without a reference always "%a %H:%M". "" when either instant is outside the calendar.
std::string local_time_label(std::int64_t at_ms, std::optional<std::int64_t> reference_ms = std::nullopt);

}  // namespace corvane
