#pragma once
// How often the morning brief's calls were right once prices moved on: each symbol's bias against
// the next briefed day's daily close, and the brief's trade ideas against the following days'
// ranges. The news direction calls are counted by the news call track record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agents/backtest/track_record.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

using backtest::CallTally;
using backtest::TallyMap;

void add_call(CallTally& t, double move_pct, bool hit);

struct BriefBiasRecord {
    CallTally overall;
    TallyMap by_symbol;
    TallyMap by_confidence;
};

struct BriefIdeasRecord {
    std::uint32_t ideas = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    std::uint32_t open = 0;
    double stated_prob_pct = 0;
    double actual_win_pct = 0;
    TallyMap by_bucket;
};

std::optional<double> d1_close_of(const Json& technicals, std::string_view symbol);
Result<BriefBiasRecord> brief_bias_record(records::SharedDb& db, std::int64_t since_ms);
Result<BriefIdeasRecord> brief_ideas_record(records::SharedDb& db, std::int64_t since_ms);

// Plain lines for the desk lead's prompt and the weekly review: the news calls, the brief bias,
// the brief trade ideas and the lead proposal scorecard since `since_ms`. Never fails: a part that
// cannot be read leaves its heading or nothing.
std::string track_record_text(records::SharedDb& db, std::int64_t since_ms, std::int64_t now_ms);

// The `track_records` answer: {"news":{...},"briefs":{...},"ideas":{...}}, tallies as
// {"calls","hits","avg_move_pct"}.
std::string track_records_json(const backtest::NewsTrackRecord& news, const BriefBiasRecord& bias,
                               const BriefIdeasRecord& ideas);

}  // namespace corvane::scorecard
