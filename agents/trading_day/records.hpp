#pragma once
// Records of the trading day that other parts pass around: the day a trade set is gathered for,
// and a closed trade as the journal shows it (the trade, its journal mark, its playbook link and
// its strategy link).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/performance/trades.hpp"

namespace corvane::trading_day {

struct TradingDayRecord {
    std::string date;                      // "YYYY-MM-DD" on the broker's clock
    std::optional<std::int64_t> offset_s;  // the day's broker clock offset, when known
    // The next day's 00:00 on the broker's clock, in the closed trades' time basis:
    // (days since 1970-01-01 of the next day) x 86,400,000.
    std::int64_t end_ms = 0;
};

struct JournalPlaybookMark {
    std::string name;
    std::uint32_t version = 0;
    std::string compliance;  // compliant, noncompliant, incomplete or not_scorable
    bool operator==(const JournalPlaybookMark&) const = default;
};

struct JournalStrategyMark {
    std::optional<std::string> name;
    std::optional<std::string> kind;
    std::optional<std::string> version_label;
    std::string state;  // the recorded attribution state, possibly empty
    bool conflict = false;
    bool operator==(const JournalStrategyMark&) const = default;
};

struct JournalTrade {
    performance::TradeRow trade;
    bool journaled = false;
    bool draft = false;
    std::optional<std::string> setup;
    std::vector<std::string> mistakes;
    std::optional<std::uint8_t> plan_score;
    std::optional<std::string> mood;
    std::optional<double> mfe_r;
    std::optional<JournalPlaybookMark> playbook;
    JournalStrategyMark strategy;
    bool operator==(const JournalTrade&) const = default;
};

}  // namespace corvane::trading_day
