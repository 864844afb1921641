#pragma once
// The trend desk's entry guard: before the desk opens a position on a symbol it asks whether it must
// hold off. It waits for the next bar of its timeframe after a position on the same market closed,
// until a release is over when the lead closed one ahead of a high-impact release, and around a
// high-impact release for one of the symbol's currencies. Pure: it decides over data the desk holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/calendar/calendar.hpp"

namespace corvane::trend {

// A position close the desk knows of.
struct DeskClose {
    std::string symbol;
    std::string reason;         // the close reason or comment
    std::int64_t close_ms = 0;  // UTC
    bool by_lead = false;       // the lead closed it; otherwise its stop, its target or the trader
    bool operator==(const DeskClose&) const = default;
};

// What the desk run and the portfolio rebalance pass to the guard.
struct TrendGuardContext {
    bool offset_known = false;
    std::int64_t offset_s = 0;  // the broker clock's offset from UTC, used only when known
    std::vector<DeskClose> closes;
    std::vector<calendar::CalendarEvent> events;  // only impact "high" counts
};

inline constexpr std::int64_t kReleaseLeadMs = 7'200'000;
inline constexpr std::int64_t kReleaseAfterMs = 900'000;
inline constexpr std::int64_t kLeadCloseLookAheadMs = 86'400'000;

// Whether a lead close reason names news: one of its runs of ASCII letters and digits, lower-cased,
// is a news word ("cpi", "release", "rate" ...).
bool is_news_reason(std::string_view reason);

// None: the desk may go ahead. Otherwise the waiting sentence the desk shows for the symbol. Times
// in it are local clock labels relative to now. Never fails.
std::optional<std::string> trend_entry_wait(std::string_view symbol, std::string_view timeframe, std::int64_t now_ms,
                                            const TrendGuardContext& context);

}  // namespace corvane::trend
