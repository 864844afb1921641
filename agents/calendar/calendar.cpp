#include "agents/calendar/calendar.hpp"

#include <charconv>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::calendar {

namespace {

constexpr const char* kLog = "corvane_agents::calendar";

constexpr std::string_view kEventsSql =
    "SELECT at_ms, currency, title, impact, forecast, previous FROM calendar_events\n"
    "                 WHERE at_ms >= ?1 AND at_ms < ?2 ORDER BY at_ms, currency, title";

int impact_level(std::string_view impact) {
    if (impact == "low") return 1;
    if (impact == "medium") return 2;
    if (impact == "high") return 3;
    return 0;
}

}  // namespace

Result<std::vector<CalendarEvent>> calendar_events_between_checked(records::SharedDb& db, std::int64_t from_ms,
                                                                   std::int64_t to_ms, std::string_view min_impact) {
    std::vector<CalendarEvent> rows;
    {
        auto g = db.lock();
        auto lent = g->lease(kEventsSql);
        if (!lent) return std::unexpected(lent.error());
        auto& st = lent->stmt();
        st.bind_all(from_ms, to_ms);
        while (true) {
            auto more = st.step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            CalendarEvent e;
            auto at = records::row_get_i64(st, 0);
            if (!at) return std::unexpected(at.error());
            e.at_ms = *at;
            std::string* texts[] = {&e.currency, &e.title, &e.impact, &e.forecast, &e.previous};
            for (int c = 0; c < 5; ++c) {
                auto t = records::row_get_string(st, c + 1);
                if (!t) return std::unexpected(t.error());
                *texts[c] = std::move(*t);
            }
            rows.push_back(std::move(e));
        }
    }
    const int min = impact_level(min_impact);
    if (min == 0) return rows;
    std::vector<CalendarEvent> out;
    out.reserve(rows.size());
    for (auto& e : rows)
        if (impact_level(e.impact) >= min) out.push_back(std::move(e));
    return out;
}

std::vector<CalendarEvent> calendar_events_between(records::SharedDb& db, std::int64_t from_ms, std::int64_t to_ms,
                                                   std::string_view min_impact) {
    auto r = calendar_events_between_checked(db, from_ms, to_ms, min_impact);
    if (!r) {
        LOG_WARN(kLog, "calendar events could not be read: {}", r.error().message);
        return {};
    }
    return std::move(*r);
}

std::optional<std::string> kv_broker_offset_text(records::SharedDb& db) {
    auto g = db.lock();
    auto v = g->query_text("SELECT v FROM app_kv WHERE k = ?1", std::string_view("broker_offset_s"));
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::int64_t> parse_offset_seconds(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes a leading "-" but not "+".
    std::string_view parse = text[0] == '+' ? text.substr(1) : text;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), v);
    if (ec != std::errc() || p != parse.data() + parse.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> kv_broker_offset_s(records::SharedDb& db) {
    auto text = kv_broker_offset_text(db);
    if (!text) return std::nullopt;
    return parse_offset_seconds(*text);
}

void write_calendar_event(JsonWriter& w, const CalendarEvent& e) {
    w.begin_object()
        .field("at_ms", static_cast<long long>(e.at_ms))
        .field("currency", e.currency)
        .field("title", e.title)
        .field("impact", e.impact)
        .field("forecast", e.forecast)
        .field("previous", e.previous)
        .end_object();
}

void write_calendar_events(JsonWriter& w, const std::vector<CalendarEvent>& events) {
    w.begin_array();
    for (const auto& e : events) write_calendar_event(w, e);
    w.end_array();
}

std::string calendar_events_json(const std::vector<CalendarEvent>& events) {
    JsonWriter w;
    write_calendar_events(w, events);
    return w.take();
}

}  // namespace corvane::calendar
