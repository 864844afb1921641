#include "app/scorecard/scorecard_commands.hpp"

#include <algorithm>

#include "agents/idea_scorecard/scorecard.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/ai_usage.hpp"
#include "agents/scorecard/history_search.hpp"
#include "agents/scorecard/paper_book.hpp"
#include "agents/scorecard/proposal_scorecard.hpp"
#include "agents/scorecard/review.hpp"
#include "agents/scorecard/track_records.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::scorecard_app {

namespace {

// A window in days: the default when not given, 0 read as 1, capped.
Result<std::uint32_t> days_arg(const dispatch::Args& a, std::uint32_t fallback, std::uint32_t cap) {
    CORVANE_TRY(days, a.opt_u32("days"));
    return std::clamp<std::uint32_t>(days->value_or(fallback), 1, cap);
}

}  // namespace

void register_scorecard_commands(dispatch::Dispatcher& d, ScorecardContext context) {
    auto cx = std::make_shared<const ScorecardContext>(std::move(context));

    d.register_handler("search_history", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(query, a.text("query"));
        CORVANE_TRY(hits, scorecard::history_search(*cx->history_db, *query, 50));
        return shell::json_text_answer(scorecard::history_hits_json(*hits));
    });

    d.register_handler("idea_scorecard", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, days_arg(a, 90, 3650));
        CORVANE_TRY(min_sample, a.opt_u32("minSample"));
        const std::uint32_t fallback = cx->measured_min_sample ? cx->measured_min_sample() : 10;
        const std::uint32_t sample = std::clamp<std::uint32_t>(min_sample->value_or(fallback), 1, 1000);
        CORVANE_TRY(card, idea_scorecard::build_idea_scorecard(*cx->history_db, *days, sample, cx->now_ms()));
        return shell::json_text_answer(idea_scorecard::idea_scorecard_json(*card));
    });

    if (cx->scoring) {
        d.register_handler("proposal_scorecard_refresh", [cx](const dispatch::Args&) -> Result<Json> {
            CORVANE_TRY(scored, score_proposal_outcomes(*cx->history_db, *cx->scoring));
            return Json(*scored);
        });
    }

    d.register_handler("proposal_scorecard", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, days_arg(a, 90, 3650));
        const std::int64_t since = cx->now_ms() - static_cast<std::int64_t>(*days) * 86'400'000;
        CORVANE_TRY(rows, scorecard::load_scored_proposals(*cx->history_db, since));
        auto card = scorecard::build_proposal_scorecard(*rows, *days);
        card.execution = scorecard::load_execution_summary(*cx->history_db, since);
        return shell::json_text_answer(scorecard::proposal_scorecard_json(card));
    });

    d.register_handler("paper_book", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, days_arg(a, 60, 3650));
        CORVANE_TRY(report, scorecard::paper_book_report(*cx->history_db, *days, cx->now_ms()));
        return shell::json_text_answer(scorecard::paper_book_json(*report));
    });

    d.register_handler("ai_usage", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, days_arg(a, 30, 365));
        CORVANE_TRY(report, scorecard::ai_usage_report(*cx->history_db, *days, cx->now_ms()));
        return shell::json_text_answer(scorecard::ai_usage_json(*report));
    });

    // The window is not clamped: 0 days starts it now (nothing is in it).
    d.register_handler("track_records", [cx](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(days, a.opt_u32("days"));
        const std::int64_t since = cx->now_ms() - static_cast<std::int64_t>(days->value_or(90)) * 86'400'000;
        CORVANE_TRY(news, backtest::news_call_track_record(*cx->history_db, since));
        CORVANE_TRY(bias, scorecard::brief_bias_record(*cx->history_db, since));
        CORVANE_TRY(ideas, scorecard::brief_ideas_record(*cx->history_db, since));
        return shell::json_text_answer(scorecard::track_records_json(*news, *bias, *ideas));
    });

    d.register_handler("list_reviews", [cx](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(rows, scorecard::list_reviews(*cx->history_db));
        return shell::json_text_answer(scorecard::review_rows_json(*rows));
    });
}

}  // namespace corvane::scorecard_app
