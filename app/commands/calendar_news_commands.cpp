#include "app/commands/calendar_news_commands.hpp"

#include <algorithm>

#include "agents/calendar/calendar.hpp"
#include "agents/news/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

namespace {
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kRecentMs = 10'800'000;  // events of the last 3 hours stay in view
}  // namespace

void register_calendar_news_commands(dispatch::Dispatcher& d, std::shared_ptr<records::SharedDb> db,
                                     std::function<std::int64_t()> now_ms) {
    if (!db) return;
    if (!now_ms) now_ms = [] { return records::now_ms(); };
    d.register_handler("calendar_events", [db, now_ms](const dispatch::Args& a) -> Result<Json> {
        auto days = a.opt_i64("days");
        if (!days) return std::unexpected(days.error());
        const std::int64_t ahead = std::clamp<std::int64_t>(days->value_or(7), 1, 14);
        const std::int64_t now = now_ms();
        // The screen shows the release list as it stands: a read failure is answered, never an
        // empty week.
        auto events = calendar::calendar_events_between_checked(*db, now - kRecentMs, now + ahead * kDayMs, "low");
        if (!events) return std::unexpected(events.error());
        return shell::json_text_answer(calendar::calendar_events_json(*events));
    });
    d.register_handler("list_feeds", [db](const dispatch::Args&) -> Result<Json> {
        auto feeds = news::load_feeds(*db);
        if (!feeds) return std::unexpected(feeds.error());
        return shell::json_text_answer(news::feed_rows_json(*feeds));
    });
}

}  // namespace corvane::commands
