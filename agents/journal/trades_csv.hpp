#pragma once
// The trades CSV of the journal and comparison exports: a fixed header and one 36-column line per
// journal trade (the trade, its journal, its playbook, its account and its strategy attribution),
// every cell through the formula-guarded csv_field. Never fails.
#include <cstdint>
#include <string>
#include <vector>

#include "agents/trading_day/records.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

inline constexpr std::string_view kTradesCsvHeader =
    "ticket,symbol,side,lots,open_time,close_time,open_price,close_price,stop,target,profit,swap,commission,net,r,best_r,"
    "placed_by,journaled,setup,mistakes,plan_score,mood,reason,notes,playbook,playbook_version,compliance,account,"
    "account_platform,account_server,account_login,currency,strategy_name,strategy_kind,strategy_version,attribution";

std::string trades_csv(records::SharedDb& shared, const std::vector<trading_day::JournalTrade>& trades);

// "identity_check" for a conflict, else the recorded state, else "not_recorded".
std::string attribution_text(const records::TradeApproach& link);
// "%Y-%m-%d %H:%M:%S" of the epoch milliseconds read as UTC; empty outside the calendar's range.
std::string utc_timestamp_text(std::int64_t ms);

}  // namespace corvane::journal
