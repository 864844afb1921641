#include "agents/journal/trade_list.hpp"

#include <algorithm>
#include <limits>

#include "core/json/json.hpp"

namespace corvane::journal {

std::vector<performance::TradeRow> trades_by_ext_ids(records::SharedDb& shared, const std::vector<std::int64_t>& tickets) {
    if (tickets.empty()) return {};
    JsonWriter list;
    list.begin_array();
    for (auto t : tickets) list.value(static_cast<long long>(t));
    list.end_array();
    static const sql::SqlText kClause("t.ext_id IN (SELECT value FROM json_each(?1)) AND ");
    return performance::report_trades(shared, kClause + performance::active_trade(),
                                      {list.take(), std::numeric_limits<std::int64_t>::max()});
}

LosingRun losing_run(const std::vector<performance::TradeRow>& trades, std::int64_t now_ms, std::int64_t window_ms) {
    std::vector<const performance::TradeRow*> recent;
    for (const auto& t : trades)
        if (static_cast<__int128>(now_ms) - t.seen_ms <= window_ms) recent.push_back(&t);
    std::sort(recent.begin(), recent.end(), [](const auto* a, const auto* b) {
        if (a->close_ms != b->close_ms) return a->close_ms > b->close_ms;
        return a->id > b->id;
    });
    LosingRun run;
    for (const auto* t : recent) {
        if (t->net() >= 0) break;
        if (t->r && *t->r > -0.1) continue;
        if (!run.last_loss_seen_ms) run.last_loss_seen_ms = t->seen_ms;
        ++run.count;
    }
    return run;
}

std::vector<performance::TradeRow> trade_page(const std::vector<performance::TradeRow>& trades, std::size_t offset,
                                              std::size_t limit) {
    if (offset >= trades.size() || limit == 0) return {};
    const std::size_t n = std::min(limit, trades.size() - offset);
    return std::vector<performance::TradeRow>(trades.begin() + static_cast<std::ptrdiff_t>(offset),
                                              trades.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

std::vector<performance::TradeRow> trades_in_class(std::span<const ClassedTrade> trades, std::uint8_t cls) {
    std::vector<performance::TradeRow> out;
    for (const auto& t : trades)
        if (t.cls == cls) out.push_back(t.trade);
    return out;
}

}  // namespace corvane::journal
