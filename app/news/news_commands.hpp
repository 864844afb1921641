#pragma once
// The news screen's commands: `list_news`, `add_feed`, `set_feed_enabled`, `delete_feed`,
// `add_manual_news` and `refresh_news` (`list_feeds` is the calendar and news reads').
#include <cstdint>
#include <functional>
#include <memory>

#include "agents/news/feeds.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

struct NewsCommandContext {
    std::shared_ptr<records::SharedDb> history_db;
    // Where feed fetches may go, read at each fetch.
    std::function<news::FeedFetchOptions()> fetch_options;
    std::shared_ptr<Clock> clock;
    // The news refresh job, started on its own and not awaited: (refresh feeds, forced analysis).
    // False when a refresh is already running. Empty: the two commands that start it are not
    // served.
    std::function<bool(bool refresh_feeds, bool force_analysis)> start_refresh;
    // Whether a refresh is running now, and the age window of the news settings.
    std::function<bool()> refresh_running;
    std::function<std::uint32_t()> max_age_hours;
};

void register_news_commands(dispatch::Dispatcher& dispatcher, NewsCommandContext context);

}  // namespace corvane::app
