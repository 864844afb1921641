#pragma once
// One playbook version with its rules and how many records use it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/journal/adherence.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trading_day {

struct PlaybookVersion {
    std::int64_t id = 0;
    std::int64_t playbook_id = 0;
    std::int64_t version = 0;
    std::string name;
    std::string description;
    std::string rationale;
    std::string market_context;
    std::int64_t created_ms = 0;
    std::vector<journal::PlaybookRule> rules;  // by position
    std::int64_t trades = 0;
    std::int64_t day_plans = 0;
    std::int64_t practice_sessions = 0;
    std::int64_t radar_setups = 0;
    std::int64_t strategy_refs = 0;
    bool operator==(const PlaybookVersion&) const = default;
};

// None when there is no such version. Tables of later features that an older database lacks count
// 0; any other database error is returned.
Result<std::optional<PlaybookVersion>> get_playbook_version(sql::Db& db, std::int64_t version_id);

// {"id","playbook_id","version","name","description","rationale","market_context","created_ms",
//  "rules":[{"id","group","position","text","required"}],"trades","day_plans","radar_setups",
//  "practice_sessions","strategy_refs"}
void write_playbook_version(JsonWriter& w, const PlaybookVersion& v);

}  // namespace corvane::trading_day
