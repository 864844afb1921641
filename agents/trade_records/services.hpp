#pragma once
// Small services that live with the trade records: MetaTrader's time text read strictly, the trades
// closed since a moment, how price moved after past outlook scores of one label, and the log of
// skipped desk scans.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/performance/trades.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_records {

// "%Y.%m.%d %H:%M:%S" (white space around allowed, nothing else) read as UTC: the broker-clock
// epoch milliseconds of a MetaTrader time text. None for any other layout or an impossible date or
// time. Month, day and time fields take one or two digits, the year four.
std::optional<std::int64_t> parse_mt_time_ms(std::string_view text);

// The active trades closed at or after since_ms (broker clock), newest close first, at most limit.
// With an account, that account's trades and those of the earlier history (account 1). A failed read
// gives an empty list and one warning line.
std::vector<performance::TradeRow> trades_closed_since(records::SharedDb& shared, std::optional<std::int64_t> account,
                                                       std::int64_t since_ms, std::uint32_t limit);

// "strong bullish" (0.5 or more), "bullish" (from 0.2), "neutral" (above -0.2), "bearish" (above
// -0.5), else "strong bearish".
std::string_view outlook_label(double score);

struct LabelTrackRecord {
    std::uint64_t matches = 0;
    double hit_pct = 0;   // share of matches with a forward return above 0, percent, 1 decimal
    double mean_pct = 0;  // mean forward return of the matches, percent, 3 decimals
    double base_hit_pct = 0;
    double base_mean_pct = 0;
    bool operator==(const LabelTrackRecord&) const = default;
};

// Scores and closes aligned by index. Every index k with a finite score, a positive close and a
// close `horizon` bars later is usable and counts in the base; it is a match when its score's label
// is `label` and its window does not overlap the window of the match counted before it.
LabelTrackRecord label_track_record(std::span<const double> scores, std::span<const double> closes,
                                    std::string_view label, std::size_t horizon);

// Logs a skipped desk scan (summary cut to 400 characters) and removes the skips more than 400 days
// older than it. A failed prune is reported even though the new row was written: callers log the
// error and never insert again.
Status record_desk_scan_skip(records::SharedDb& shared, std::string_view mode, std::string_view summary,
                             std::int64_t at_ms);

}  // namespace corvane::trade_records
