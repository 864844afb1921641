#pragma once
// How often the news analysis's direction calls were right: each measured price reaction of an
// analysed item against the price at analysis time, tallied by horizon, by importance and horizon,
// and (at 4h) by the source the item came from.
#include <cstdint>
#include <map>
#include <string>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

struct CallTally {
    double avg_move_pct = 0;  // mean absolute move, in percent
    std::uint32_t calls = 0;
    std::uint32_t hits = 0;
    bool operator==(const CallTally&) const = default;
};

using TallyMap = std::map<std::string, CallTally>;

struct NewsTrackRecord {
    TallyMap by_horizon;
    TallyMap by_importance;  // "high 4h"
    TallyMap by_source;      // reactions at exactly "4h"; items without a feed as "Pasted"
    bool operator==(const NewsTrackRecord&) const = default;
};

// Reactions whose base price (horizon "0") was measured at or after `since_ms`. Rows whose impacts
// do not read, that name no bullish or bearish call on the reaction's symbol first, or whose base
// price is not above 0 are skipped; a database error ends the call.
Result<NewsTrackRecord> news_call_track_record(records::SharedDb& db, std::int64_t since_ms);

// {"by_horizon":{...},"by_importance":{...},"by_source":{...}}, each tally as
// {"avg_move_pct":..,"calls":..,"hits":..}.
Json news_track_record_value(const NewsTrackRecord& record);

}  // namespace corvane::backtest
