#pragma once
// The trades of one trading day of one account: those closed during the day, and those opened
// during it that closed only after it ended (listed apart), with the playbook records of both.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agents/trade_filter/query.hpp"
#include "agents/trading_day/records.hpp"

namespace corvane::trade_filter {

struct DayTradeSet {
    std::vector<performance::TradeRow> closed;   // close time descending, then id descending
    std::vector<performance::TradeRow> carried;  // opened on the day, closed at or after its end
    std::vector<trading_day::JournalTrade> extra;  // left empty here; the trading day fills it
    std::vector<std::string> notes;               // the closed run's notes
    std::map<std::int64_t, journal::TradePlaybookLink> reviews;
};

Result<DayTradeSet> trades_for_filter(records::SharedDb& shared, std::int64_t account_id, const std::string& legacy_login,
                                      const trading_day::TradingDayRecord& day);

}  // namespace corvane::trade_filter
