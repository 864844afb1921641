#pragma once
// The news refresh job: fetch every feed, have the new items analysed, tell the web UI. One run at
// a time in the process (a start that finds one running does nothing); the running mark is cleared
// on every way out of a run.
//
// Callers: refresh_news (feeds, forced analysis), add_manual_news (forced analysis only), the news
// task (feeds, unforced analysis: only with the AI switched on, and routine headlines may wait).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agents/news/analysis.hpp"
#include "agents/news/feeds.hpp"
#include "app/state/agent_event.hpp"
#include "core/settings/sections.hpp"

namespace corvane {
class Clock;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

// What a run copies of the settings, under the settings lock, at its start.
struct NewsRunSettings {
    settings::NewsSettings news;
    bool ai_enabled = false;
    settings::ProviderConfig provider;
    std::vector<std::string> watchlist;  // the morning brief's symbols
    settings::AgentConfig analyst;
};

struct NewsJobLinks {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<NewsRunSettings()> settings;
    std::function<news::FeedFetchOptions()> fetch_options;
    std::shared_ptr<Clock> clock;
    // MetaTrader's Expert Advisor is online (reaction prices are asked only then).
    std::function<bool()> ea_online;
    // One quote's mid price (news_reaction_price).
    std::function<std::optional<double>(const std::string& symbol)> reaction_price;
    // The cloud API key, read per run.
    std::function<std::optional<std::string>()> api_key;
    // The model request (the LLM service's threads).
    decltype(news::AnalysisLinks::ask) ask;
    std::function<int()> local_weekday;
    std::function<void(const AgentEvent&)> emit;
};

class NewsJob {
public:
    explicit NewsJob(NewsJobLinks links);
    ~NewsJob();
    NewsJob(const NewsJob&) = delete;
    NewsJob& operator=(const NewsJob&) = delete;

    bool running() const { return running_.load(); }
    // One run here, awaited; false (and nothing done) when one is running.
    bool run(bool refresh_feeds, bool force_analysis);
    // One run on its own thread, not awaited; false when one is running.
    bool start(bool refresh_feeds, bool force_analysis);
    // Waits for a started run's thread to end.
    void wait();
    // The desk lead's forced analysis (shares the analysis's one-run lock with the job).
    news::AnalysisOutcome analyze_now();

private:
    void body(bool refresh_feeds, bool force_analysis);
    news::AnalysisLinks analysis_links(bool with_prices) const;

    NewsJobLinks links_;
    std::atomic<bool> running_{false};
    std::mutex thread_mutex_;
    std::jthread worker_;
};

}  // namespace corvane::app
