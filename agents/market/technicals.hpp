#pragma once
// The code-only technical read of one bar series: trend, moving averages, momentum and volatility
// measures, the nearest support and resistance, the swing structure and a one-word regime.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"
#include "agents/records/day_helpers.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::market {

enum class Trend { Up, Down, Range };
std::string_view trend_word(Trend t);

// The panel's vote summary, filled by callers that evaluate an indicator panel.
struct PanelConsensus {
    std::uint32_t bullish = 0;
    std::uint32_t bearish = 0;
    std::uint32_t neutral = 0;
    double score = 0;
    std::string label;
};

struct Timeframe {
    std::string timeframe;
    std::uint64_t bars = 0;
    std::string last_time;
    double close = 0;
    std::optional<double> ema20, ema50, ema200, rsi14, atr14, macd_hist;
    Trend trend = Trend::Range;
    std::optional<double> change_1_pct, change_5_pct;
    std::vector<double> resistance;
    std::vector<double> support;
    std::optional<double> adx14, bb_width_pct, bb_position;
    bool squeeze = false;
    std::optional<double> atr_rank_pct;
    std::string structure = "mixed";
    std::optional<double> efficiency;
    std::string regime;
    std::vector<std::string> panel;
    std::optional<PanelConsensus> panel_consensus;
};

// Nothing for an empty bar list.
std::optional<Timeframe> timeframe_technicals(std::string_view timeframe, std::span<const Bar> bars,
                                              std::uint32_t digits);

// The JSON form: fields in declaration order, absent or non-finite numbers as null, `panel`
// left out when empty and `panel_consensus` when absent.
void write_timeframe(JsonWriter& w, const Timeframe& t);
std::string timeframe_json(const Timeframe& t);

// The fields the technical score reads.
records::TimeframeRead timeframe_read(const Timeframe& t);

// Half away from zero at n decimals.
double round_to(double v, int decimals);

}  // namespace corvane::market
