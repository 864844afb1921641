#pragma once
// The scorecard and history commands: `proposal_scorecard_refresh` (score the open proposals
// against the bars that followed), `proposal_scorecard` (do the lead's ideas beat random entries), `idea_scorecard` (the desk's distinct ideas along nine dimensions), `paper_book` (the paper trades of the board's signals), `ai_usage` (what the AI
// work cost and what was saved), `search_history` (the word search over briefs and news),
// `track_records` (how often the news and brief calls were right) and `list_reviews` (the 30
// newest weekly reviews).
#include <cstdint>
#include <functional>
#include <memory>

#include "app/dispatch/dispatcher.hpp"
#include "app/scorecard/scoring_run.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard_app {

struct ScorecardContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::function<std::int64_t()> now_ms;
    // The desk settings' smallest measured sample per label (the idea scorecard's default).
    std::function<std::uint32_t()> measured_min_sample;
    // MetaTrader for the outcome scoring run; `proposal_scorecard_refresh` is served with it.
    std::optional<ScoringLinks> scoring;
};

void register_scorecard_commands(dispatch::Dispatcher& dispatcher, ScorecardContext context);

}  // namespace corvane::scorecard_app
