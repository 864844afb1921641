#pragma once
// Economic-calendar events in a time window, filtered by a minimum impact, their JSON answer form,
// and the broker clock offset measured and kept in `app_kv`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::calendar {

struct CalendarEvent {
    std::int64_t at_ms = 0;
    std::string currency;
    std::string title;
    std::string impact;
    std::string forecast;  // empty: none
    std::string previous;  // empty: none
    bool operator==(const CalendarEvent&) const = default;
};

// Events with from_ms <= at_ms < to_ms, ordered by time, currency, title. `min_impact` "low",
// "medium" or "high" keeps events of that impact or above (other impact texts are dropped); any
// other minimum (including "" and "High") filters nothing.
//
// The checked form answers the database error; gate callers (risk, auto mode, code desks) use it
// so a broken calendar never reads as a quiet one.
Result<std::vector<CalendarEvent>> calendar_events_between_checked(records::SharedDb& db, std::int64_t from_ms,
                                                                   std::int64_t to_ms, std::string_view min_impact);
// The never-failing form for prompt texts and screens: an error logs one warning and gives [].
std::vector<CalendarEvent> calendar_events_between(records::SharedDb& db, std::int64_t from_ms, std::int64_t to_ms,
                                                   std::string_view min_impact);

// The raw stored "broker_offset_s" value; absent when missing or unreadable.
std::optional<std::string> kv_broker_offset_text(records::SharedDb& db);
// Broker time = UTC + offset, in seconds. Absent unless the stored text is a plain decimal
// 64-bit integer (optional sign, digits, nothing else).
std::optional<std::int64_t> kv_broker_offset_s(records::SharedDb& db);
// The parse used above.
std::optional<std::int64_t> parse_offset_seconds(std::string_view text);

// {"at_ms","currency","title","impact","forecast","previous"}
void write_calendar_event(JsonWriter& w, const CalendarEvent& e);
// "[...]" of the events in the order given ("[]" when empty).
void write_calendar_events(JsonWriter& w, const std::vector<CalendarEvent>& events);
std::string calendar_events_json(const std::vector<CalendarEvent>& events);

}  // namespace corvane::calendar
