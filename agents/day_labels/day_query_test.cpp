#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/day_labels/day_query.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::day_labels {
namespace {

class DayQuery : public records::testing::HistoryDbTest {};

TEST_F(DayQuery, CommitLabelsFromTheTradeFiltersDaySet) {
    const std::int64_t day = 1'772'409'600'000;  // 2026-03-02 00:00 on the broker's clock
    const std::int64_t hour = 3'600'000;
    run(fmt::format(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES (2, 'MT5', 'S', '20', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 1, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {0}, {1}, '', 1, 'active'),
  (2, 2, 'k', 2, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {2}, {3}, '', 1, 'active');
)sql",
                    day + 5 * hour, day + 6 * hour, day + 3 * hour, day + 30 * hour));
    const trading_day::TradingDayRecord record{"2026-03-02", 0, day + 86'400'000};
    EXPECT_EQ(day_bounds(record).start_ms, day);
    const auto query = day_trade_query(shared(), 2, "", record);
    // The carried trade (opened at 03:00) is the first trading moment.
    auto before = commit_timing_labels(query, day_bounds(record), {}, day + 3 * hour - 1);
    auto at = commit_timing_labels(query, day_bounds(record), {}, day + 3 * hour);
    ASSERT_TRUE(before && at);
    EXPECT_EQ(*before, (TimingLabels{"no", "no"}));
    EXPECT_EQ(*at, (TimingLabels{"yes", "no"}));
    run("ALTER TABLE closed_trades RENAME TO closed_trades_gone");
    auto failed = commit_timing_labels(query, day_bounds(record), {}, day);
    EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace corvane::day_labels
