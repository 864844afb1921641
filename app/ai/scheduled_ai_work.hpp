#pragma once
// The checks of the background task "scheduled AI work", every 30 s: the research watchlist's
// brief in its daily slot, then the morning brief (waiting up to an hour past its time for
// MetaTrader, at most three scheduled attempts a day, 30 minutes apart). All dates and times are
// the computer's local ones at the check. The runs themselves are passed in: the task keeps no
// state between ticks (the slot and the day's attempts are in the records database).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/settings/sections.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

// A local instant: its date, weekday (1 Monday ... 7 Sunday) and time of day in milliseconds.
struct LocalInstant {
    int year = 1970;
    int month = 1;
    int day = 1;
    int weekday = 4;
    std::int64_t ms_of_day = 0;
    bool before_date_of(const LocalInstant& other) const;
    bool same_date(const LocalInstant& other) const;
};

// "HH:MM" (one or two digits each, nothing else): seconds since midnight, or none.
std::optional<std::int64_t> parse_schedule_time(std::string_view text);

// The research brief's schedule (the research_config row).
struct ResearchSchedule {
    bool enabled = false;
    std::string time = "08:00";
    std::vector<int> days{1, 2, 3, 4, 5};
    bool ai = true;
    std::optional<std::int64_t> last_scheduled_ms;
};
Result<ResearchSchedule> load_brief_schedule(records::SharedDb& db);

struct ScheduledWorkLinks {
    records::SharedDb* history_db = nullptr;
    std::function<std::int64_t()> now_ms;
    // The local date and time of an instant (the computer's zone; tests pass another).
    std::function<std::optional<LocalInstant>(std::int64_t ms)> local;
    // Research brief: its busy flag, the watchlist's size (or its read error), the detached run.
    std::function<bool()> research_running;
    std::function<Result<std::size_t>()> research_watchlist_size;
    std::function<void()> start_research_brief;
    // Morning brief: its busy flag, the section, MetaTrader online, the run ("schedule").
    std::function<bool()> brief_running;
    std::function<settings::BriefSettings()> brief_settings;
    std::function<bool()> ea_online;
    std::function<void()> start_morning_brief;
};

// One check each; true when the run was started.
bool research_brief_check(const ScheduledWorkLinks& links);
bool morning_brief_check(const ScheduledWorkLinks& links);

}  // namespace corvane::app
