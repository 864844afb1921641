#include "agents/llm/agent_activity.hpp"

#include "agents/records_db/shared_db.hpp"

namespace corvane::llm {

AgentActivity agent_activity(records::SharedDb& db, settings::AgentRole role) {
    static constexpr std::string_view kStatements[] = {
        "SELECT COUNT(*), MAX(created_at) FROM chat_messages WHERE role = 'lead'",
        "SELECT COUNT(*), MAX(created_at) FROM briefs WHERE status = 'ok' AND COALESCE(research, '') != ''",
        "SELECT COUNT(*), MAX(created_at) FROM briefs WHERE status = 'ok'",
        "SELECT COUNT(*), MAX(analyzed_ms) FROM news_analysis",
        "SELECT COUNT(*), MAX(created_at) FROM deep_dives WHERE status = 'ok'",
        "SELECT COUNT(*), MAX(created_at) FROM reviews WHERE status = 'ok'",
    };
    auto g = db.lock();
    auto st = g->prepare(kStatements[static_cast<std::size_t>(role)]);
    if (!st) return {};
    auto row = st->step();
    if (!row || !*row) return {};
    return AgentActivity{st->int64(0), st->int64_or_null(1)};
}

}  // namespace corvane::llm
