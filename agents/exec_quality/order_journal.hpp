#pragma once
// The order journal: one CSV line per engine order of the execution report, oldest first.
#include <string>
#include <string_view>
#include <vector>

#include "agents/exec_quality/order_rows.hpp"

namespace corvane::exec_quality {

inline constexpr std::string_view kOrderJournalHeader =
    "command_id,sent_utc,order_source,order_type,symbol,side,account,session_utc,strategy,state,outcome,latency_ms,"
    "fill_state,filled_lots,remaining_lots,reason";

// Labels shared by the report and the journal; other keys are shown unchanged.
std::string exec_origin_label(std::string_view key);
std::string order_type_label(std::string_view key);

// The whole file: the header and one line per order by (sent time, command id), each line ending
// in a line feed. Every text cell goes through csv_field.
std::string order_journal_csv(const std::vector<OrderRow>& rows);

}  // namespace corvane::exec_quality
