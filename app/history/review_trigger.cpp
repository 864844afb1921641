#include "app/history/review_trigger.hpp"

#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/savings.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::app {

namespace {
constexpr std::int64_t kQuietMs = 432'000'000;
constexpr std::int64_t kWindowMs = 604'800'000;
constexpr std::int64_t kNineMs = 32'400'000;
}  // namespace

bool weekly_review_check(const ReviewTriggerLinks& l) {
    if (l.review_running()) return false;
    if (!l.ai_enabled()) return false;
    const std::int64_t now = l.now_ms();
    const auto local = l.local(now);
    if (!local || local->first != 6 || local->second < kNineMs) return false;
    {
        auto g = l.history_db->lock();
        auto last = g->query_int("SELECT MAX(created_at) FROM reviews");
        if (last && *last && now - **last <= kQuietMs) return false;
    }
    const std::int64_t since = l.now_ms() - kWindowMs;
    auto reached = [&](const sql::SqlText& statement, std::int64_t needed) {
        auto n = scorecard::count_since(*l.history_db, statement, since);
        return n && *n >= needed;
    };
    if (reached("SELECT COUNT(*) FROM proposals WHERE status = 'executed' AND COALESCE(decided_at, created_at) >= ?1", 1) ||
        reached("SELECT COUNT(*) FROM closed_trades WHERE seen_ms >= ?1 AND status = 'active'", 1) ||
        reached("SELECT COUNT(*) FROM briefs WHERE status = 'ok' AND created_at >= ?1 AND provider <> 'Corvane "
                "(technical, no AI)'",
                3)) {
        l.start_weekly_review();
        return true;
    }
    return false;
}

}  // namespace corvane::app
