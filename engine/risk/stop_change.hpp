#pragma once
// The check of a planned stop change against the limits on risk across open trades, and the reader
// of open positions in a Positions reply.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/risk/limits.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/risk/snapshot_types.hpp"
#include "engine/wire/command.hpp"

namespace corvane::risk {

// Tightening, adding or keeping a stop passes; removing one while a cap is on is refused; widening
// is judged like a new order by comparing the book before and after. Every refusal of its own has
// the code RISK_DATA_UNKNOWN.
Verdict check_stop_change(const engine::EngineCommand& command, const TerminalSnapshot& snap,
                          const RiskLimits& limits, std::int64_t now_ms);

struct OpenPosition {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    double lots = 0;

    bool operator==(const OpenPosition&) const = default;
};

using ReplyRecord = std::map<std::string, std::string, std::less<>>;

// One OpenPosition per record of TYPE exactly "BUY"/"SELL" with a readable signed TICKET.
std::vector<OpenPosition> read_open_positions(const std::vector<ReplyRecord>& records);

}  // namespace corvane::risk
