#pragma once
// Small helpers many features share: a broker time in the terminal's own date style, the failed
// items of a stored pre-trade check, a safe CSV cell and the note lines that head a CSV export.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {

// Seconds since 1970 on the broker's clock, written as if UTC: "%Y.%m.%d %H:%M" (0 gives
// "1970.01.01 00:00", -60 "1969.12.31 23:59"). Years after 9999 or before 0 carry a sign
// ("+10000.01.01 00:00"); a date outside the calendar's range (years beyond -262144..262143)
// gives "".
std::string format_mt_time(std::int64_t seconds);

// One item of a stored pre-trade check.
struct CheckItem {
    std::string id;
    std::string rule;
    std::string state;
    std::string detail;
};
// The items whose state is exactly "no" or "fail", in list order.
std::vector<const CheckItem*> failed_check_items(const std::vector<CheckItem>& items);

// A safe CSV cell: a text that starts with "+", "-", "=", "@", a tab or a carriage return and does
// not read as a number gets a leading apostrophe; then a text holding a comma, a double quote, a
// carriage return or a line feed is quoted, inner quotes doubled.
std::string csv_field(std::string_view cell);
// csv_field("# {label}: {value}") followed by a line feed.
std::string csv_note_line(std::string_view label, std::string_view value);

}  // namespace corvane::records
