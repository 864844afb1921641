#include "app/news/news_commands.hpp"

#include <limits>

#include "agents/news/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/time/clock.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::app {

void register_news_commands(dispatch::Dispatcher& d, NewsCommandContext c) {
    if (!c.history_db || !c.clock || !c.fetch_options) return;
    auto cx = std::make_shared<NewsCommandContext>(std::move(c));
    d.register_handler("list_news", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(relevant, a.flag("relevantOnly"));
        CORVANE_TRY(limit, a.opt_i64("limit"));
        std::int64_t n = limit->value_or(150);
        if (n < 0) return fail("limit must be 0 or more");
        n = std::min<std::int64_t>(n, std::numeric_limits<std::uint32_t>::max());
        CORVANE_TRY(items, news::list_news_with_analysis(*cx->history_db, *relevant, static_cast<std::uint32_t>(n)));
        return shell::json_text_answer(news::news_items_json(*items));
    });
    d.register_handler("add_feed", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(url, a.text("url"));
        CORVANE_TRY(id, news::add_feed(*cx->history_db, *url, cx->fetch_options(), *cx->clock));
        return Json(*id);
    });
    d.register_handler("set_feed_enabled", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(enabled, a.flag("enabled"));
        CORVANE_TRY(done, news::set_feed_enabled(*cx->history_db, *id, *enabled));
        (void)done;
        return Json(nullptr);
    });
    d.register_handler("delete_feed", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(deleted, news::delete_feed(*cx->history_db, *id));
        return Json(*deleted);
    });
    if (!cx->start_refresh) return;
    d.register_handler("add_manual_news", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(title, a.text("title"));
        CORVANE_TRY(body, a.text("text"));
        CORVANE_TRY(url, a.text("url"));
        CORVANE_TRY(id, news::add_manual_news(*cx->history_db, *title, *body, *url, cx->clock->now_ms()));
        // The pasted item is analysed at once, even with the AI switched off for the news task.
        (void)cx->start_refresh(false, true);
        return Json(*id);
    });
    d.register_handler("refresh_news", [cx](const dispatch::Args&) -> Result<Json> {
        if (cx->refresh_running && cx->refresh_running()) return fail("news update already running");
        const std::int64_t hours = cx->max_age_hours ? cx->max_age_hours() : 12;
        news::requeue_failed_news(*cx->history_db, cx->clock->now_ms() - hours * 3'600'000);
        if (!cx->start_refresh(true, true)) return fail("news update already running");
        return Json(nullptr);
    });
}

}  // namespace corvane::app
