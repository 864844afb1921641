#pragma once
// The news analysis: rates the pending news items for the trader's watchlist as cheaply as it can.
// Repeats of a recent story get a copy of its analysis, items that read like instructions to the
// AI are set aside unread, items about nothing on the watchlist are marked not relevant, clear-cut
// headlines are rated by the headline rules, and the rest go to the AI in checked, grounded
// batches of at most 12. Returns the relevant items of high importance as alerts.
//
// One run at a time in the process: a second caller waits for the first, then finds fewer items.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/llm/request.hpp"
#include "agents/news/store.hpp"
#include "core/settings/sections.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::news {

struct NewsAlert {
    std::int64_t item_id = 0;
    std::string title;
    std::string summary;
    std::vector<std::string> symbols;
    bool operator==(const NewsAlert&) const = default;
};

// The alerts made, and the error that ended the run early (the alerts made before it stay).
struct AnalysisOutcome {
    std::vector<NewsAlert> alerts;
    std::optional<std::string> error;
};

// What a run uses outside the records database.
struct AnalysisLinks {
    // One model request on the given provider with the key.
    std::function<llm::LlmResult<llm::LlmAnswer>(const settings::ProviderConfig&, const std::optional<std::string>&,
                                                 const llm::LlmRequest&)>
        ask;
    // The mid price of a symbol now, or none. Empty when MetaTrader is not online: no reaction
    // price is asked.
    std::function<std::optional<double>(const std::string& symbol)> reaction_price;
    std::function<std::int64_t()> now_ms;
    // 1 Monday ... 7 Sunday, in the computer's local time zone.
    std::function<int()> local_weekday;
};

struct AnalysisRequest {
    std::vector<std::string> watchlist;
    settings::ProviderConfig provider;  // the trader's main provider
    std::optional<std::string> api_key;
    settings::AgentConfig analyst;
    bool prefilter = true;
    // Routine headlines may wait to be batched (the periodic refresh); false when asked for.
    bool may_wait = true;
};

AnalysisOutcome analyze_news(records::SharedDb& db, const AnalysisRequest& request, const AnalysisLinks& links);

// The AI step for one batch (1 to 12 items) on the chosen provider.
AnalysisOutcome analyze_news_batch(records::SharedDb& db, const std::vector<PendingNewsItem>& batch,
                                   const std::vector<std::string>& watchlist, const settings::ProviderConfig& provider,
                                   const std::optional<std::string>& api_key, const settings::AgentConfig& analyst,
                                   const AnalysisLinks& links, bool record_prices);

// The request's two texts (feed texts escaped inside the item blocks).
std::string news_system_text(const std::vector<std::string>& watchlist, const settings::AgentConfig& analyst);
std::string news_user_text(const std::vector<PendingNewsItem>& batch);

// The model's entry for one item read into impacts: watchlist symbols only, each grounded in the
// item's own text.
std::vector<Impact> read_entry_impacts(const Json& impacts, const PendingNewsItem& item,
                                       const std::vector<std::string>& watchlist);

}  // namespace corvane::news
