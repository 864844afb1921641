#pragma once
// `calendar_events` (the calendar panel) and `list_feeds` (Settings → News): thin reads over the
// records database.
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

// `now_ms` is the wall clock in production; tests pass their own. A null database registers nothing.
void register_calendar_news_commands(dispatch::Dispatcher& dispatcher, std::shared_ptr<records::SharedDb> history_db,
                                     std::function<std::int64_t()> now_ms = {});

}  // namespace corvane::commands
