#include "agents/trade_filter/day_set.hpp"

namespace corvane::trade_filter {

Result<DayTradeSet> trades_for_filter(records::SharedDb& shared, std::int64_t account_id, const std::string& legacy_login,
                                      const trading_day::TradingDayRecord& day) {
    TradeFilter filter;
    filter.period = "custom";
    filter.from = day.date;
    filter.to = day.date;
    TradeFilterContext cx;
    cx.broker_offset_s = day.offset_s;
    cx.legacy_login = legacy_login;
    cx.account_ids = std::vector<std::int64_t>{account_id};
    cx.now_ms = day.end_ms;
    CORVANE_TRY(closed, trade_filter_where(shared, filter, cx));
    filter.date_field = DateField::Open;
    CORVANE_TRY(opened, trade_filter_where(shared, filter, cx));
    DayTradeSet out;
    out.closed = std::move(closed->trades);
    out.notes = std::move(closed->notes);
    out.reviews = std::move(closed->reviews);
    for (auto& t : opened->trades) {
        if (t.close_ms < day.end_ms) continue;
        if (auto it = opened->reviews.find(t.id); it != opened->reviews.end()) out.reviews[t.id] = it->second;
        out.carried.push_back(std::move(t));
    }
    return out;
}

}  // namespace corvane::trade_filter
