#include "agents/journal/journal_views.hpp"

#include "agents/journal/journal_trades.hpp"
#include "agents/journal/trade_stats.hpp"
#include "agents/trade_filter/query.hpp"

namespace corvane::journal {

std::vector<trading_day::JournalTrade> journal_trades_by_word(records::SharedDb& shared, std::int64_t cutoff_ms,
                                                              std::size_t limit, std::string_view word) {
    if (limit == 0) return {};
    trade_filter::TradeFilter filter = quick_filter(shared, word);
    filter.closed_since_ms = cutoff_ms;
    // No report scope and no period of its own: the context only has to exist.
    const trade_filter::TradeFilterContext context;
    auto found = trade_filter::trade_filter_where(shared, filter, context);
    if (!found) return {};
    std::vector<performance::TradeRow> rows = std::move(found->trades);
    if (rows.size() > limit) rows.resize(limit);
    return load_journal_trades(shared, std::move(rows));
}

JournalStats journal_stats_for_scope(records::SharedDb& shared, const accounts::AccountScope& scope,
                                     std::int64_t cutoff_ms, std::int32_t limit) {
    std::optional<std::vector<std::int64_t>> ids;
    if (!scope.all) ids = scope.ids;
    return build_journal_stats(shared, ids, cutoff_ms, limit);
}

}  // namespace corvane::journal
