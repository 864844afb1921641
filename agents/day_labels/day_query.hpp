#pragma once
// The production inputs of the plan timing labels: the day's bounds from the trading day's record
// and the day's trade query of the trade filter.
#include <cstdint>
#include <string>

#include "agents/day_labels/timing_labels.hpp"
#include "agents/trading_day/records.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::day_labels {

// Start = end - one day, end and offset as the record holds them.
DayBounds day_bounds(const trading_day::TradingDayRecord& day);

// The account's trades of the day through the trade filter's day set: the open times of the trades
// closed on the day and of those opened on it and closed after it. The database must outlive the
// query.
DayTradeQuery day_trade_query(records::SharedDb& db, std::int64_t account_id, std::string legacy_login,
                              trading_day::TradingDayRecord day);

}  // namespace corvane::day_labels
