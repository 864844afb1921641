#pragma once
// How much each agent has done, for the agents overview: a count and the time of the newest item.
#include <cstdint>
#include <optional>

#include "core/settings/agent_roles.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::llm {

struct AgentActivity {
    std::int64_t count = 0;
    std::optional<std::int64_t> last_ms;
    bool operator==(const AgentActivity&) const = default;
};

// One statement per role (the lead's chat replies, researched briefs, written briefs, analysed
// news, deep dives, weekly reviews); any database error gives a count of 0 and no time.
AgentActivity agent_activity(records::SharedDb& db, settings::AgentRole role);

}  // namespace corvane::llm
