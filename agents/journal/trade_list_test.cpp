#include "agents/journal/trade_list.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

using records::testing::HistoryDbTest;

performance::TradeRow trade(std::int64_t id, std::int64_t close_ms, double net, std::optional<double> r = std::nullopt,
                            std::int64_t seen_ms = 1000) {
    performance::TradeRow t;
    t.id = id;
    t.close_ms = close_ms;
    t.profit = net;
    t.r = r;
    t.seen_ms = seen_ms;
    return t;
}

std::vector<std::int64_t> ids(const std::vector<performance::TradeRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

TEST(JournalTradeList, LosingRun) {
    struct Case {
        const char* name;
        std::vector<performance::TradeRow> trades;  // in any order
        LosingRun want;
    };
    const std::vector<Case> cases = {
        {"loss, scratch loss, loss, win",
         {trade(1, 10, 5), trade(2, 20, -3, -1.0, 2002), trade(3, 30, -0.5, -0.05, 2003), trade(4, 40, -4, -1.2, 2004)},
         {2, 2004}},
        {"a win newest", {trade(1, 10, -5, -1.0), trade(2, 20, 1)}, {0, std::nullopt}},
        {"a flat trade ends the run", {trade(1, 10, -5), trade(2, 20, 0), trade(3, 30, -2, std::nullopt, 2003)}, {1, 2003}},
        // Swap and commission count towards the net.
        {"net of costs", {trade(1, 10, 0.5)}, {1, 1000}},
        {"a loss without R always counts", {trade(1, 10, -1, std::nullopt, 2001), trade(2, 20, -1, std::nullopt, 2002)},
         {2, 2002}},
        {"exactly -0.1R counts", {trade(1, 10, -1, -0.1, 2001)}, {1, 2001}},
        // The same close time: the higher id is newer.
        {"ties by id", {trade(2, 10, 3), trade(1, 10, -3)}, {0, std::nullopt}},
        {"none", {}, {0, std::nullopt}},
    };
    for (auto c : cases) {
        if (std::string(c.name) == "net of costs") c.trades[0].commission = -0.7;
        EXPECT_EQ(losing_run(c.trades, 10000, 10000), c.want) << c.name;
    }
    // The window: seen at most window before now.
    const std::vector<performance::TradeRow> aged = {trade(1, 10, -1, std::nullopt, 100), trade(2, 20, -1, std::nullopt, 99)};
    EXPECT_EQ(losing_run(aged, 1100, 1000), (LosingRun{1, 100}));
    EXPECT_EQ(losing_run(aged, std::numeric_limits<std::int64_t>::max(), 0), LosingRun{});
    EXPECT_EQ(losing_run({trade(1, 10, -1, std::nullopt, std::numeric_limits<std::int64_t>::min())},
                         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()),
              LosingRun{});
}

TEST(JournalTradeList, PagesAndClasses) {
    std::vector<performance::TradeRow> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back(trade(i, i, 1));
    const auto max = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t offset, limit;
        std::vector<std::int64_t> want;
    };
    for (const auto& c : std::vector<Case>{{0, 2, {1, 2}},
                                           {3, 10, {4, 5}},
                                           {4, 1, {5}},
                                           {5, 1, {}},
                                           {1, 0, {}},
                                           {2, max, {3, 4, 5}},
                                           {max, max, {}},
                                           {max - 1, 3, {}}})
        EXPECT_EQ(ids(trade_page(rows, c.offset, c.limit)), c.want) << c.offset << "+" << c.limit;

    std::vector<ClassedTrade> classed;
    for (int i = 0; i < 5; ++i) classed.push_back({rows[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i % 2)});
    EXPECT_EQ(ids(trades_in_class(classed, 0)), (std::vector<std::int64_t>{1, 3, 5}));
    EXPECT_EQ(ids(trades_in_class(classed, 1)), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(ids(trades_in_class(classed, 2)), (std::vector<std::int64_t>{}));
}

class JournalTradesByTicket : public HistoryDbTest {};

TEST_F(JournalTradesByTicket, ActiveTradesOfTheTickets) {
    run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, open_ms,
  close_ms, seen_ms, status) VALUES
  (1, 1, 'k', 501, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 10, 1, 'active'),
  (2, 1, 'k', 502, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 30, 1, 'active'),
  (3, 1, 'k', 503, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 20, 1, 'withdrawn'),
  (4, 1, 'k', 504, 'EURUSD', 'BUY', 1, 1, 1, 0, 0, 40, 1, 'active');
)sql");
    EXPECT_EQ(ids(trades_by_ext_ids(shared(), {501, 502, 503, -9})), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(ids(trades_by_ext_ids(shared(), {})), (std::vector<std::int64_t>{}));
    EXPECT_EQ(ids(trades_by_ext_ids(shared(), {std::numeric_limits<std::int64_t>::max(), 504})),
              (std::vector<std::int64_t>{4}));
}

}  // namespace
}  // namespace corvane::journal
