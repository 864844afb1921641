#pragma once
// The picture of one trading day that a completed review keeps: per closed trade its result, times,
// journal state and playbook checklist progress; the trades and positions opened in the day with
// their pre-trade checks; the day's mood check-ins; the review snapshot's counts; and a fingerprint
// over what must be noticed when it changes. Also the sentence given when the AI day summary fails.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/journal/adherence.hpp"
#include "agents/llm/errors.hpp"
#include "agents/performance/trades.hpp"
#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/day_reads.hpp"
#include "agents/trading_day/day_reviews.hpp"
#include "agents/trading_day/positions.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

// What the review context reads of the day's trade set.
struct DayTradeInput {
    std::vector<performance::TradeRow> closed;   // closed in the day
    std::vector<performance::TradeRow> carried;  // opened in the day, closed after it
    std::vector<PositionRow> positions;          // every open position passed with the request
    std::map<std::int64_t, journal::TradePlaybookLink> links;  // by trade id
};

struct DayOpenedEntry {
    std::optional<std::int64_t> account_id;  // none for a position
    std::int64_t open_ms = 0;
    std::string symbol;
    std::int64_t key = 0;     // closed_trades id, or the position's ticket
    std::int64_t ticket = 0;  // the trade's MetaTrader ticket, or the position's
    bool closed = true;       // a closed or carried-out trade; false for an open position
    bool timed = true;        // false for a position MetaTrader gave no opening time (open_ms 0)
    bool operator==(const DayOpenedEntry&) const = default;
};

// Trades of either list opened in the day, then positions opened in it; by open time, then key.
std::vector<DayOpenedEntry> day_opened_entries(const DayTradeInput& set, const DayContext& ctx);

struct DayReviewContext {
    std::string fingerprint;
    ReviewSnapshot snapshot;
    std::vector<MoodCheckIn> moods;
    std::map<std::int64_t, JournalMark> marks;
    std::map<std::int64_t, PretradeCheck> checks;  // by entry key
};

// A text quoted as the fingerprint lines write it: "..." with \" \\ \0 \t \r \n escaped and other
// non-printable characters as \u{hex}.
std::string fingerprint_quote(std::string_view text);
// The fingerprint line of one closed trade.
std::string fingerprint_line(const performance::TradeRow& trade, const JournalMark& mark,
                             const journal::TradePlaybookLink* link);

// Takes the lock once per read; the caller must not hold it. Never fails.
DayReviewContext day_review_context(records::SharedDb& shared, const DayContext& ctx, const DayTradeInput& set);

// The sentence when the AI day summary's request fails.
std::string day_summary_failure_text(const llm::LlmError& error);

}  // namespace corvane::trading_day
