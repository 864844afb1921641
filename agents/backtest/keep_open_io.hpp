#pragma once
// The stored forms of a forward run's carried state: `OpenTrade` (12 keys, all but
// `exit_next_open` required) and `QueuedEntry` (3 keys, all required), compact JSON in the stored
// number form. The record declarations let a larger record embed them; include this from .cpp
// files only (it pulls in the record framework).
#include <string>
#include <string_view>

#include "agents/backtest/simulate.hpp"
#include "core/json/record_io.hpp"

using corvane::backtest::OpenTrade;
using corvane::backtest::QueuedEntry;

CORVANE_RECORD_IO(OpenTrade)
CORVANE_RECORD_IO(QueuedEntry)

namespace corvane::backtest {

std::string open_trade_json(const OpenTrade& t);
Result<OpenTrade> read_open_trade(std::string_view text);
std::string queued_entry_json(const QueuedEntry& q);
Result<QueuedEntry> read_queued_entry(std::string_view text);

}  // namespace corvane::backtest
