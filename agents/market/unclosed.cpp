#include "agents/market/unclosed.hpp"

#include "agents/calendar/calendar.hpp"

namespace corvane::market {

std::optional<std::int64_t> broker_now_secs(records::SharedDb& db, std::int64_t now_utc_ms) {
    auto offset = calendar::kv_broker_offset_s(db);
    if (!offset) return std::nullopt;
    return floor_div(now_utc_ms, 1000) + *offset;
}

std::vector<Bar> drop_unclosed_bars(std::vector<Bar> bars, std::string_view timeframe,
                                    std::optional<std::int64_t> broker_now) {
    const auto length = timeframe_seconds(timeframe);
    if (!length || !broker_now) return bars;
    while (!bars.empty()) {
        const auto open = parse_mt_time(bars.back().time);
        if (!open || *broker_now >= *open + *length) break;
        bars.pop_back();
    }
    return bars;
}

}  // namespace corvane::market
