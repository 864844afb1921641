#pragma once
// Three pure computations beside the records core: the overall technical score of a symbol with
// its label, the daylight-saving change days of a year, and the trade filter of one day.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::records {

// One per-timeframe read of a symbol's technicals (the fields the score uses).
struct TimeframeRead {
    std::string timeframe;  // "D1", "H4", ...
    std::string trend;      // "up", "down" or "range"
    std::optional<double> macd_hist;
    std::string structure;  // "higher_highs", "lower_lows", ...
    std::optional<double> rsi14;
    std::optional<double> adx14;
    std::string regime;  // "ranging", ...
};

struct TechnicalScore {
    std::int32_t score = 0;  // -100 .. 100
    std::string label;       // "strong bullish" .. "strong bearish"
};

// None for an empty list; a NaN anywhere in the sum gives 0, "neutral".
std::optional<TechnicalScore> technical_score(const std::vector<TimeframeRead>& reads);
// "strong bullish" (50 and up), "bullish" (20..49), "neutral" (-19..19), "bearish" (-49..-20),
// "strong bearish" (-50 and below).
std::string_view technical_score_label(std::int32_t score);

// Second Sunday of March, first Sunday of November, last Sunday of March, last Sunday of October;
// dates the calendar cannot form are left out.
std::vector<std::chrono::year_month_day> clock_change_days(std::int32_t year);

// The trade filter's day selection: period "custom" from `day` to `day`, every other condition
// unset (the journal's filter adds its own conditions on top of these three).
struct DayTradeFilter {
    std::string period;
    std::string from;
    std::string to;
};
DayTradeFilter trade_filter_for_day(const std::string& day);

}  // namespace corvane::records
