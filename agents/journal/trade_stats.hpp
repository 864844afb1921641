#pragma once
// The journal trade list behind its one-word quick filter, the statistics of a period with the
// plain-text summary the desk's account context and the trading log put in front of the trader
// and into AI prompts, and the headline figures of any list of trades. None of these fails: a failed
// read gives no trades.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/journal/stats.hpp"
#include "agents/performance/trades.hpp"
#include "agents/trade_filter/filter.hpp"
#include "agents/trade_filter/query.hpp"
#include "agents/trading_day/records.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// The filter a quick-filter word adds (compared exactly, letter case included): "open" (not
// journaled), "done" (journaled), "approach" (approach not recorded), "tag:{integer}" (that mistake,
// or that setup for any other tag id); any other word adds nothing. Reads the tag's kind.
trade_filter::TradeFilter quick_filter(records::SharedDb& shared, std::string_view word);

// The newest `limit` trades closed in the last `days` days (before context.now_ms) that the word's
// filter selects, with their journal state.
std::vector<trading_day::JournalTrade> journal_trade_list(records::SharedDb& shared,
                                                          const trade_filter::TradeFilterContext& context,
                                                          std::int64_t days, std::size_t limit, std::string_view word);

// The statistics of the active trades closed at or after since_ms (of the scope's accounts when
// there is a scope), at most limit of them, newest first; money blanked when the trades' accounts
// hold more than one currency.
JournalStats build_journal_stats(records::SharedDb& shared, const std::optional<std::vector<std::int64_t>>& scope,
                                 std::int64_t since_ms, std::int32_t limit);

// The statistics text: a headline and three breakdown lines (by symbol, by who placed it, by
// weekday), or one line when there are no trades. Symbols appear without control characters or line
// breaks and cut to 32 characters, so a symbol read from a statement cannot add lines to a prompt.
std::string closed_trades_text(const JournalStats& stats, std::string_view label);

struct TradeSummary {
    std::optional<double> win_rate, profit_factor, expectancy, avg_r;
    double net = 0;
    std::uint32_t trades = 0, wins = 0, losses = 0, flat = 0, r_trades = 0;
    bool operator==(const TradeSummary&) const = default;
};
// The headline figures of the statistics of the trades, without journal marks.
TradeSummary trade_summary(const std::vector<performance::TradeRow>& trades);

}  // namespace corvane::journal
