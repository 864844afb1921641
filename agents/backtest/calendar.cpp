#include "agents/backtest/calendar.hpp"

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

using corvane::backtest::Coverage;

namespace corvane::json_io {

template <>
struct RecordDef<Coverage> {
    static constexpr std::string_view name = "Coverage";
    static Coverage defaults() { return {}; }
    static std::span<const FieldDef<Coverage>> fields() {
        static const FieldDef<Coverage> f[] = {CORVANE_FIELD_REQUIRED(Coverage, fetched_ms),
                                               CORVANE_FIELD_REQUIRED(Coverage, covers_to_ms)};
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::backtest {

namespace {

constexpr std::string_view kWeekdayShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// "%a %Y-%m-%d %H:%M" of whole seconds; "" out of range.
std::string utc_day_time(std::int64_t seconds) {
    const std::string t = market::format_mt_time(seconds);
    if (t.empty()) return {};
    std::string d = t;
    for (std::size_t i = 0; i < 10 && i < d.size(); ++i)
        if (d[i] == '.') d[i] = '-';
    const std::int64_t wd = market::floor_mod(market::floor_div(seconds, 86400) + 3, 7);
    return std::string(kWeekdayShort[wd]) + " " + d;
}

}  // namespace

std::string calendar_event_lines(const std::vector<CalendarEvent>& events) {
    std::string out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (i) out += '\n';
        const std::string when = utc_day_time(market::floor_div(e.at_ms, 1000));
        std::string details = e.impact;
        if (!e.forecast.empty()) details += "; forecast " + e.forecast;
        if (!e.previous.empty()) details += "; previous " + e.previous;
        out += fmt::format("{} {} {} ({})", when.empty() ? std::string() : when + " UTC", e.currency, e.title, details);
    }
    return out;
}

std::optional<Coverage> read_coverage(std::string_view text) {
    auto c = json_io::read_text<Coverage>(text);
    if (!c) return std::nullopt;
    return *c;
}

std::optional<Coverage> load_calendar_coverage(records::SharedDb& shared) {
    auto guard = shared.lock();
    auto st = guard.db().prepare("SELECT v FROM app_kv WHERE k = ?1");
    if (!st) return std::nullopt;
    st->bind(1, std::string_view("calendar_coverage"));
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto text = records::row_get_string(*st, 0);
    if (!text) return std::nullopt;
    return read_coverage(*text);
}

std::optional<std::string> calendar_coverage_problem(const std::optional<Coverage>& coverage, std::int64_t now_ms,
                                                     std::uint32_t max_age_hours) {
    if (!coverage)
        return std::string(
            "the economic calendar hasn't loaded yet (or is switched off under News \u2192 Economic calendar \u2192 "
            "Settings), so upcoming releases can't be checked");
    const std::int64_t age = now_ms - coverage->fetched_ms;
    if (age > static_cast<std::int64_t>(max_age_hours) * 3600000)
        return fmt::format(
            "the economic calendar was last updated {} hours ago (auto mode needs it under {} hours), so upcoming "
            "releases can't be checked",
            std::max<std::int64_t>(age, 0) / 3600000, max_age_hours);
    if (coverage->covers_to_ms < now_ms + 86400000) {
        const std::string t = market::format_mt_time(market::floor_div(coverage->covers_to_ms, 1000));
        const std::string when =
            t.size() < 16 ? std::string()
                          : std::string(kWeekdayShort[market::floor_mod(
                                market::floor_div(market::floor_div(coverage->covers_to_ms, 1000), 86400) + 3, 7)]) +
                                " " + t.substr(11, 5) + " UTC";
        return fmt::format("the economic calendar only runs to {}; auto mode needs the next {} hours covered", when, 24);
    }
    return std::nullopt;
}

std::vector<ReleaseKey> stale_calendar_rows(sql::Stmt& rows, const std::set<ReleaseKey>& fresh) {
    std::vector<ReleaseKey> out;
    for (;;) {
        auto row = rows.step();
        if (!row || !*row) break;
        auto at = records::row_get_i64(rows, 0);
        auto currency = records::row_get_string(rows, 1);
        auto title = records::row_get_string(rows, 2);
        if (!at || !currency || !title) continue;
        ReleaseKey key{*at, std::move(*currency), std::move(*title)};
        if (!fresh.count(key)) out.push_back(std::move(key));
    }
    return out;
}

}  // namespace corvane::backtest
