#pragma once
// The fingerprint of a backtest's trade list: SHA-256 of one fixed line per trade, so that equal
// trades give the same 64 hex digits at any later time.
#include <span>
#include <string>

#include "agents/backtest_model/statistics.hpp"

namespace corvane::backtest_model {

// The text that is hashed: per trade "side,entry_time,exit_time,entry,exit,r,reason", entry and exit
// with exactly 10 decimals and r with 9, correctly rounded from the binary value; lines joined by
// one line feed, none after the last.
std::string trade_list_text(std::span<const Trade> trades);
std::string trade_list_fingerprint(std::span<const Trade> trades);

}  // namespace corvane::backtest_model
