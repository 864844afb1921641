#pragma once
// The 0-100 quality score of a trade idea: seven parts (charts 25, regime 15, measured edge 20,
// news 15, reward 10, cost 10, timing 5), each with its sentence for the trader, and a grade A-D.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::scorecard {

struct QualityInput {
    std::string symbol;
    std::string side;  // "buy" in any letter case is a buy; anything else a sell
    std::optional<std::int32_t> technical_score;
    std::string charts_note;
    std::string regime;  // "trending", "ranging", "quiet", "mixed", "volatile", or unknown
    std::optional<double> atr_percentile;
    std::optional<std::uint64_t> edge_cases;  // with edge_up_pct and edge_base_pct
    double edge_up_pct = 0;
    double edge_base_pct = 0;
    std::optional<std::int32_t> news_tilt;  // with news_items
    std::uint64_t news_items = 0;
    std::optional<std::uint32_t> news_calls;  // with news_accuracy
    double news_accuracy = 0;
    std::optional<double> spread_points;
    std::optional<double> swap_per_day;
    std::optional<double> daily_atr_points;
    std::vector<std::string> releases_due;
    std::int64_t stop_points = 0;
    std::int64_t target_points = 0;
    std::int64_t hold_hours = 0;
    std::uint32_t hour_utc = 0;
};

struct QualityPart {
    std::string text;
    std::string_view name;
    std::uint32_t points = 0;
    std::uint32_t max = 0;
};

struct QualityScore {
    std::vector<QualityPart> parts;  // charts, regime, measured edge, news, reward, cost, timing
    char grade = 'D';
    std::uint32_t score = 0;
};

QualityScore trade_quality_score(const QualityInput& in);

}  // namespace corvane::scorecard
