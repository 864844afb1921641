#include "app/ai/scheduled_ai_work.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::app {

namespace {

constexpr const char* kLog = "corvane_desktop_lib::ai";

constexpr std::string_view kSchedule =
    "SELECT brief_enabled, brief_time, brief_days, brief_ai, brief_last_scheduled_ms FROM research_config WHERE id = 1";
constexpr std::string_view kMarkSlot = "UPDATE research_config SET brief_last_scheduled_ms = ?1 WHERE id = 1";
constexpr std::string_view kDayBriefs =
    "SELECT COALESCE(SUM(status = 'ok'), 0), COALESCE(SUM(trigger = 'schedule'), 0), MAX(created_at) FROM briefs\n"
    "WHERE day = ?1 AND trigger IN ('schedule', 'fallback')";
constexpr std::string_view kRunning = "SELECT EXISTS(SELECT 1 FROM briefs WHERE status = 'running')";

bool has_day(const std::vector<int>& days, int d) { return std::find(days.begin(), days.end(), d) != days.end(); }

}  // namespace

bool LocalInstant::before_date_of(const LocalInstant& o) const {
    return std::tie(year, month, day) < std::tie(o.year, o.month, o.day);
}
bool LocalInstant::same_date(const LocalInstant& o) const {
    return year == o.year && month == o.month && day == o.day;
}

std::optional<std::int64_t> parse_schedule_time(std::string_view t) {
    const auto colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view s) -> std::optional<int> {
        if (s.empty() || s.size() > 2) return std::nullopt;
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    auto h = number(t.substr(0, colon));
    auto m = number(t.substr(colon + 1));
    if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
    return *h * 3600 + *m * 60;
}

Result<ResearchSchedule> load_brief_schedule(records::SharedDb& db) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease(kSchedule));
    auto& st = lent->stmt();
    CORVANE_TRY(row, st.step());
    ResearchSchedule s;
    if (!*row) return s;
    s.enabled = st.int64(0) != 0;
    s.time = st.text(1);
    s.days.clear();
    const std::string days = st.text(2);
    std::string_view v = days;
    while (!v.empty()) {
        const auto comma = v.find(',');
        const auto piece = text::trim(v.substr(0, comma));
        int d = 0;
        bool ok = !piece.empty();
        for (char c : piece) ok = ok && c >= '0' && c <= '9' && (d = d * 10 + (c - '0')) < 100;
        if (ok) s.days.push_back(d);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    s.ai = st.int64(3) != 0;
    s.last_scheduled_ms = st.int64_or_null(4);
    return s;
}

bool research_brief_check(const ScheduledWorkLinks& l) {
    if (l.research_running()) return false;
    auto schedule = load_brief_schedule(*l.history_db);
    if (!schedule) return false;
    const std::int64_t wall = l.now_ms();
    const auto now = l.local(wall);
    if (!now) return false;
    std::optional<LocalInstant> last;
    if (schedule->last_scheduled_ms) last = l.local(*schedule->last_scheduled_ms);
    if (!schedule->enabled) return false;
    const auto slot = parse_schedule_time(schedule->time);  // as stored, not trimmed
    if (!slot) return false;
    if (!has_day(schedule->days, now->weekday)) return false;
    if (now->ms_of_day < *slot * 1000) return false;
    const bool due = !last || last->before_date_of(*now) || (last->same_date(*now) && last->ms_of_day < *slot * 1000);
    if (!due) return false;
    {
        auto g = l.history_db->lock();
        (void)g->run(kMarkSlot, wall);
    }
    auto size = l.research_watchlist_size();
    if (!size || *size == 0) return false;
    LOG_INFO(kLog, "scheduled research brief starting");
    l.start_research_brief();
    return true;
}

bool morning_brief_check(const ScheduledWorkLinks& l) {
    if (l.brief_running()) return false;
    const settings::BriefSettings brief = l.brief_settings();
    const bool online = l.ea_online();
    const std::int64_t wall = l.now_ms();
    const auto now = l.local(wall);
    if (!now || !brief.enabled) return false;
    if (!has_day(std::vector<int>(brief.days.begin(), brief.days.end()), now->weekday)) return false;
    const auto slot = parse_schedule_time(text::trim(brief.time));
    if (!slot) return false;
    if (now->ms_of_day < *slot * 1000) return false;
    if (!online && now->ms_of_day - *slot * 1000 < 3'600'000) return false;
    const std::string day = fmt::format("{:04}-{:02}-{:02}", now->year, now->month, now->day);
    std::optional<std::int64_t> latest;
    {
        auto g = l.history_db->lock();
        auto lent = g->lease(kDayBriefs);
        if (!lent) return false;
        auto& st = lent->stmt();
        st.bind_all(day);
        auto row = st.step();
        if (!row || !*row) return false;
        if (st.int64(0) > 0 || st.int64(1) > 2) return false;
        latest = st.int64_or_null(2);
    }
    {
        auto g = l.history_db->lock();
        auto running = g->query_int(kRunning);
        if (!running || running->value_or(0) != 0) return false;
    }
    if (latest && wall - *latest < 1'800'000) return false;
    LOG_INFO(kLog, "scheduled morning brief starting");
    l.start_morning_brief();
    return true;
}

}  // namespace corvane::app
