// One account written by two sources: MetaTrader's history sync and a statement of the same trades
// meet as the same trades in either order.
#include "agents/accounts/accounts.hpp"
#include "agents/identity/history_sync.hpp"
#include "agents/imports/apply.hpp"
#include "agents/imports/test_support.hpp"
#include "core/time/time.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

struct Book {
    std::int64_t ticket;
    std::string side;  // as MetaTrader's history writes it
    double profit;
};
const Book kBook[] = {{40001, "BUY", 10}, {40002, "SELL", -4.5}, {40003, "BUY", 2.25}};

const std::int64_t kOpen = utc_ms(CivilTime{2026, 3, 1, 9, 0, 0});
const std::int64_t kClose = utc_ms(CivilTime{2026, 3, 2, 10, 0, 0});

class CrossWriter : public ImportDb {
protected:
    void SetUp() override {
        ImportDb::SetUp();
        account(5, "MT4", "Four-Live", "4012345");
    }
    identity::HistorySyncResult sync() {
        std::vector<identity::ReplyRow> rows;
        for (const auto& b : kBook)
            rows.push_back({{"TICKET", std::to_string(b.ticket)}, {"TYPE", b.side}, {"TIME", "2026.03.01 09:00:00"},
                            {"CLOSE_TIME", "2026.03.02 10:00:00"}, {"SYMBOL", "eurusd"}, {"LOTS", "0.1"},
                            {"PRICE", "1.09"}, {"CLOSE_PRICE", "1.1"}, {"PROFIT", fmt::format("{}", b.profit)},
                            {"SWAP", "-1"}, {"COMMISSION", "-0.5"}, {"MAGIC", "0"}, {"COMMENT", "c"}});
        auto r = identity::sync_closed_trades(shared(), *accounts::get_trading_account(shared(), 5), rows, false, 0, 1000);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.value_or(identity::HistorySyncResult{});
    }
    // The same book as an MT4 statement writes it: sides in lower case.
    static statement::ParsedStatement statement_of_book() {
        auto s = mt4_statement("4012345", "USD");
        for (const auto& b : kBook) {
            auto t = st_trade(b.ticket, "EURUSD", b.side == "BUY" ? "buy" : "sell", b.profit, kClose);
            t.open_ms = kOpen;
            t.lots = 0.1;
            t.open_price = 1.09;
            t.close_price = 1.1;
            t.comment = "c";
            s.trades.push_back(t);
        }
        s.period_from_ms = kOpen;
        s.period_to_ms = kClose;
        return s;
    }
};

TEST_F(CrossWriter, SyncThenStatementMeetAsTheSameTrades) {
    ASSERT_EQ(sync().added.size(), 3u);
    const auto p = must_plan(statement_of_book(), mapping_existing(5));
    ASSERT_EQ(p.rows.size(), 3u);
    for (const auto& row : p.rows) {
        EXPECT_TRUE(row.status == "duplicate" || row.status == "enrich") << row.text;
        EXPECT_TRUE(row.diffs.empty()) << row.text;  // no side conflicts
    }
    EXPECT_EQ(p.counts.new_trades, 0);
    EXPECT_EQ(p.reconciliation.status, "agrees");
    auto g = shared().lock();
    auto r = apply_import(g.db(), statement_of_book(), mapping_existing(5), source(), p.token, 2000);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->added, 0);
    EXPECT_EQ(r->matched, 3);
}

TEST_F(CrossWriter, StatementThenSyncMeetAsTheSameTrades) {
    const auto p = must_plan(statement_of_book(), mapping_existing(5));
    {
        auto g = shared().lock();
        auto r = apply_import(g.db(), statement_of_book(), mapping_existing(5), source(), p.token, 2000);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->added, 3);
    }
    EXPECT_EQ(text("SELECT group_concat(side) FROM closed_trades WHERE account_id = 5"), "BUY,SELL,BUY");
    EXPECT_TRUE(sync().added.empty());
    EXPECT_EQ(num("SELECT COUNT(*) FROM closed_trades WHERE account_id = 5"), 3);
}

// MT5: the sync keys a close by its deal, a report keys a final close by its position number.
class CrossWriterMt5 : public ImportDb {
protected:
    void SetUp() override {
        ImportDb::SetUp();
        account(6, "MT5", "Example-Demo", "5012345");
    }
    struct Close {
        std::int64_t position, deal;
        std::string state;
    };
    static constexpr Close kCloses[] = {{700, 801, "open"}, {700, 802, "closed"}, {710, 811, "closed"}};
    identity::HistorySyncResult sync() {
        std::vector<identity::ReplyRow> rows;
        for (const auto& c : kCloses)
            rows.push_back({{"TICKET", std::to_string(c.deal)}, {"TYPE", "BUY"}, {"TIME", "2026.03.01 09:00:00"},
                            {"CLOSE_TIME", fmt::format("2026.03.02 10:00:0{}", c.deal % 10)}, {"SYMBOL", "EURUSD"},
                            {"LOTS", "0.1"}, {"PRICE", "1.09"}, {"CLOSE_PRICE", "1.1"}, {"PROFIT", "10"},
                            {"SWAP", "-1"}, {"COMMISSION", "-0.5"}, {"MAGIC", "0"}, {"COMMENT", "c"},
                            {"POS_STATE", c.state}, {"POSITION_ID", std::to_string(c.position)},
                            {"DEAL", std::to_string(c.deal)}});
        auto r = identity::sync_closed_trades(shared(), *accounts::get_trading_account(shared(), 6), rows, true, 0, 1000);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r.value_or(identity::HistorySyncResult{});
    }
    static statement::ParsedStatement report() {
        auto s = mt5_statement("5012345", "Example-Demo", "USD");
        for (const auto& c : kCloses) {
            auto t = st_trade(c.state == "closed" ? c.position : c.deal, "EURUSD", "BUY", 10,
                              kClose + (c.deal % 10) * 1000);
            t.open_ms = kOpen;
            t.lots = 0.1;
            t.open_price = 1.09;
            t.close_price = 1.1;
            t.comment = "c";
            t.position_id = c.position;
            t.deal_id = c.deal;
            t.pos_state = c.state;
            s.trades.push_back(t);
        }
        s.period_from_ms = kOpen;
        s.period_to_ms = kClose + 10'000;
        return s;
    }
};

TEST_F(CrossWriterMt5, SyncThenReportMeetAsTheSameTrades) {
    ASSERT_EQ(sync().added.size(), 3u);
    const auto p = must_plan(report(), mapping_existing(6));
    ASSERT_EQ(p.rows.size(), 3u);
    for (const auto& row : p.rows) {
        EXPECT_TRUE(row.status == "duplicate" || row.status == "enrich") << row.text;
        EXPECT_TRUE(row.diffs.empty()) << row.text;
    }
    EXPECT_EQ(p.reconciliation.status, "agrees");
    EXPECT_EQ(p.reconciliation.journal_only_count, 0);
}

TEST_F(CrossWriterMt5, ReportThenSyncMeetAsTheSameTrades) {
    const auto p = must_plan(report(), mapping_existing(6));
    {
        auto g = shared().lock();
        auto r = apply_import(g.db(), report(), mapping_existing(6), source(), p.token, 2000);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(r->added, 3);
    }
    EXPECT_TRUE(sync().added.empty());
    EXPECT_EQ(num("SELECT COUNT(*) FROM closed_trades WHERE account_id = 6"), 3);
}

}  // namespace
}  // namespace corvane::imports
