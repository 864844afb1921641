#include "agents/exec_quality/swap.hpp"

#include <cmath>

#include "agents/exec_quality/exec_index.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/performance/trades.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kMaxFacts = 5'000;

std::int64_t day_index(std::int64_t ms) {
    const std::int64_t q = ms / kDayMs;
    return (ms % kDayMs != 0 && ms < 0) ? q - 1 : q;
}

}  // namespace

std::vector<TradeSwapFact> trades_with_point_values(records::SharedDb& shared, std::int64_t since_ms,
                                                    const ExecIndex& index) {
    static const sql::SqlText kClause = sql::SqlText("t.close_ms >= ?1 AND ") + performance::active_trade();
    const auto trades = performance::report_trades(shared, kClause, {since_ms, kMaxFacts});
    std::vector<TradeSwapFact> out;
    out.reserve(trades.size());
    for (const auto& t : trades) {
        TradeSwapFact f;
        f.money_per_point = trade_point_value(t, index).money_per_point;
        f.symbol = text::to_upper_unicode(text::trim(t.symbol));
        f.side = t.side;
        f.swap = t.swap;
        f.open_ms = t.open_ms;
        f.close_ms = t.close_ms;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<TradeSwapFact> trades_with_point_values(records::SharedDb& shared, std::int64_t since_ms) {
    const ExecIndex index = load_exec_index(shared);
    return trades_with_point_values(shared, since_ms, index);
}

int weekday_of_day(std::int64_t d) { return static_cast<int>(((d + 3) % 7 + 7) % 7); }

double charged_nights(std::int64_t open_ms, std::int64_t close_ms, int triple_night) {
    const std::int64_t o = day_index(open_ms);
    const std::int64_t c = day_index(close_ms);
    if (o >= c) return 0;
    const int triple = triple_night >= 5 ? 2 : triple_night;
    auto night = [triple](std::int64_t d) {
        const int w = weekday_of_day(d);
        if (w >= 5) return 0.0;
        return w == triple ? 3.0 : 1.0;
    };
    // Whole weeks count alike; only the remaining days are walked one by one.
    double week = 0;
    for (std::int64_t d = 0; d < 7; ++d) week += night(d);
    const std::int64_t weeks = (c - o) / 7;
    double nights = static_cast<double>(weeks) * week;
    for (std::int64_t d = o + weeks * 7; d < c; ++d) nights += night(d);
    return nights;
}

std::optional<SwapPerNight> mean_swap_per_night(const std::vector<TradeSwapFact>& facts, std::string_view symbol,
                                                std::string_view side, int triple_night, std::uint32_t min_count) {
    double total = 0;
    std::uint32_t count = 0;
    for (const auto& f : facts) {
        if (f.symbol != symbol || f.side != side) continue;
        if (!f.money_per_point || !std::isfinite(*f.money_per_point) || !(*f.money_per_point > 0)) continue;
        if (!std::isfinite(f.swap)) continue;
        const double nights = charged_nights(f.open_ms, f.close_ms, triple_night);
        if (!(nights >= 1)) continue;
        total += text::round_dp(f.swap / *f.money_per_point / nights, 4);
        ++count;
    }
    if (count < min_count || count == 0) return std::nullopt;
    double mean = text::round_dp(total / count, 1);
    if (mean == 0) mean = 0;  // no negative zero
    return SwapPerNight{mean, count};
}

}  // namespace corvane::exec_quality
