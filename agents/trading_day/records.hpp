#pragma once
// Records of the trading day that other parts pass around: the day a trade set is gathered for,
// and a closed trade as the journal shows it (the trade, its journal mark, its playbook link and
// its strategy link).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/journal/adherence.hpp"
#include "agents/performance/trades.hpp"
#include "agents/records/attribution.hpp"
#include "agents/trading_day/day_reads.hpp"

namespace corvane::trading_day {

struct TradingDayRecord {
    std::string date;                      // "YYYY-MM-DD" on the broker's clock
    std::optional<std::int64_t> offset_s;  // the day's broker clock offset, when known
    // The next day's 00:00 on the broker's clock, in the closed trades' time basis:
    // (days since 1970-01-01 of the next day) x 86,400,000.
    std::int64_t end_ms = 0;
};

// A closed trade with its journal summary (empty when the trade has none), the playbook version it
// is linked to with its adherence, and its strategy attribution.
struct JournalTrade {
    performance::TradeRow trade;
    JournalMark journal;
    std::optional<journal::TradePlaybookLink> playbook;
    records::TradeApproach approach;
    bool operator==(const JournalTrade&) const = default;
};

}  // namespace corvane::trading_day
