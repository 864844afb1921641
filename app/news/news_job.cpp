#include "app/news/news_job.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::app {

namespace {

constexpr const char* kLog = "corvane_desktop_lib::news";

// Clears the running mark on every way out, an exception included.
struct ClearOnExit {
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag.store(false); }
};

}  // namespace

NewsJob::NewsJob(NewsJobLinks links) : links_(std::move(links)) {}

NewsJob::~NewsJob() { wait(); }

void NewsJob::wait() {
    std::lock_guard lock(thread_mutex_);
    if (worker_.joinable()) worker_.join();
}

bool NewsJob::run(bool refresh_feeds, bool force_analysis) {
    if (running_.exchange(true)) return false;
    ClearOnExit clear{running_};
    body(refresh_feeds, force_analysis);
    return true;
}

bool NewsJob::start(bool refresh_feeds, bool force_analysis) {
    if (running_.exchange(true)) return false;
    std::lock_guard lock(thread_mutex_);
    // The previous run has cleared its mark: its thread is at its very end.
    if (worker_.joinable()) worker_.join();
    worker_ = std::jthread([this, refresh_feeds, force_analysis] {
        ClearOnExit clear{running_};
        try {
            body(refresh_feeds, force_analysis);
        } catch (const std::exception& e) {
            LOG_ERROR(kLog, "news update failed: {}", e.what());
        }
    });
    return true;
}

news::AnalysisLinks NewsJob::analysis_links(bool with_prices) const {
    news::AnalysisLinks l;
    l.ask = links_.ask;
    if (with_prices) l.reaction_price = links_.reaction_price;
    auto clock = links_.clock;
    l.now_ms = [clock] { return clock->now_ms(); };
    l.local_weekday = links_.local_weekday;
    return l;
}

news::AnalysisOutcome NewsJob::analyze_now() {
    const NewsRunSettings s = links_.settings();
    news::AnalysisRequest request{s.watchlist, s.provider, links_.api_key(), s.analyst, s.news.prefilter, false};
    return news::analyze_news(*links_.history_db, request, analysis_links(links_.ea_online()));
}

void NewsJob::body(bool refresh_feeds, bool force_analysis) {
    const NewsRunSettings s = links_.settings();
    std::uint64_t new_items = 0;
    if (refresh_feeds) {
        auto report = news::refresh_feeds(*links_.history_db, s.news.max_age_hours, links_.fetch_options(),
                                          *links_.clock);
        for (const auto& e : report.errors) LOG_WARN(kLog, "feed: {}", e);
        new_items = report.new_items;
    }
    std::optional<std::string> error;
    if (s.news.analyze && (s.ai_enabled || force_analysis)) {
        const bool online = links_.ea_online();
        news::AnalysisRequest request{s.watchlist, s.provider, links_.api_key(), s.analyst, s.news.prefilter,
                                      !force_analysis};
        auto outcome = news::analyze_news(*links_.history_db, request, analysis_links(online));
        // Alerts made before a failure are still sent.
        for (const auto& a : outcome.alerts) links_.emit(AgentEvent::news_alert(a.item_id, a.title, a.summary, a.symbols));
        if (outcome.error) {
            LOG_WARN(kLog, "news analysis: {}", *outcome.error);
            error = outcome.error;
        }
    }
    links_.emit(AgentEvent::news_updated(new_items, error));
}

}  // namespace corvane::app
