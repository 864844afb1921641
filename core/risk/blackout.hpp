#pragma once
// A news blackout: a stored window during which no new order on a covered symbol passes. The
// engine's `blackouts` table keeps the trader's and the calendar's; a challenge builds its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::risk {

struct Blackout {
    std::int64_t id = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;             // the window covers [start_ms, end_ms)
    std::vector<std::string> symbols;    // upper case; empty = every symbol
    std::string reason;
    std::string source = "manual";

    bool operator==(const Blackout&) const = default;
};

// True when now lies in the window and the symbol (upper-cased) contains one of the entries, or
// the blackout names no symbol.
bool blackout_covers(const Blackout& b, std::string_view symbol, std::int64_t now_ms);
// The same with the symbol already upper-cased (for callers walking a list).
bool blackout_covers_upper(const Blackout& b, std::string_view upper_symbol, std::int64_t now_ms);

}  // namespace corvane::risk
