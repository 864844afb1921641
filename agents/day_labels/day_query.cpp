#include "agents/day_labels/day_query.hpp"

#include "agents/trade_filter/day_set.hpp"

namespace corvane::day_labels {

DayBounds day_bounds(const trading_day::TradingDayRecord& day) {
    return DayBounds{day.end_ms - 86'400'000, day.end_ms, day.offset_s};
}

DayTradeQuery day_trade_query(records::SharedDb& db, std::int64_t account_id, std::string legacy_login,
                              trading_day::TradingDayRecord day) {
    return [&db, account_id, login = std::move(legacy_login), day = std::move(day)]() -> Result<DayTradeTimes> {
        CORVANE_TRY(set, trade_filter::trades_for_filter(db, account_id, login, day));
        DayTradeTimes out;
        for (const auto& t : set->closed) out.closed_open_ms.push_back(t.open_ms);
        for (const auto& t : set->carried) out.carried_open_ms.push_back(t.open_ms);
        return out;
    };
}

}  // namespace corvane::day_labels
