#pragma once
// The performance figures of a trade filter over the reporting accounts: today's balance of the
// connected account refreshed first, the filtered trades, their statistics and breakdowns, the
// journal and strategy details of each trade, and a note for every account whose balance is not
// live. Shared by the performance screen, its export and the execution-quality screen.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agents/accounts/accounts.hpp"
#include "agents/performance/stats.hpp"
#include "agents/trade_filter/filter.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::engine {
class Engine;
}

namespace corvane::performance_app {

struct PerformanceContext {
    std::shared_ptr<records::SharedDb> history_db;
    std::shared_ptr<engine::Engine> engine;  // none: no live balance
    std::function<std::string()> trading_account;  // the settings' trading account (legacy login)
    std::function<std::int64_t()> now_ms;  // the computer's clock
};

// The context every filtered trade query of these screens uses: offsets, the legacy login, the
// scope's accounts and now on the broker's clock.
trade_filter::TradeFilterContext trade_filter_context(const PerformanceContext& cx, const accounts::AccountScope& scope);

// "5 Mar 2025 14:07" on the computer's local clock; "" when the time is out of range.
std::string local_day_time_text(std::int64_t ms);

struct PerformanceFigures {
    performance::PerformanceStats stats;
    // The one account of a one-account scope, as stored after the refresh.
    std::optional<accounts::AccountInfo> account;
};

// Asks MetaTrader for the connected account's snapshot when it trades the remembered active account
// and stores its figures; then computes the figures. Fails only with the filter's sentence or a
// database error of the trade query.
Result<PerformanceFigures> compute_performance_stats(const PerformanceContext& cx,
                                                     const trade_filter::TradeFilter& filter,
                                                     const accounts::AccountScope& scope);

}  // namespace corvane::performance_app
