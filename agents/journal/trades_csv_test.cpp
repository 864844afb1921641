#include "agents/journal/trades_csv.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::journal {
namespace {

const std::string kGolden = std::string(CORVANE_TESTDATA_DIR) + "/agents/journal/testdata/trades.csv";

class TradesCsv : public records::testing::HistoryDbTest {};

trading_day::JournalTrade trade(std::int64_t id, std::int64_t account) {
    trading_day::JournalTrade t;
    t.trade.id = id;
    t.trade.account_id = account;
    t.trade.ticket = 5000 + id;
    t.trade.symbol = "EURUSD";
    t.trade.side = "BUY";
    t.trade.lots = 0.1;
    t.trade.open_price = 1.0852;
    t.trade.close_price = 1.0871;
    t.trade.open_ms = days_from_civil(2026, 3, 2) * 86'400'000 + 3'723'456;
    t.trade.close_ms = t.trade.open_ms + 5'400'000;
    t.trade.profit = 19;
    return t;
}

TEST_F(TradesCsv, EmptyListIsTheHeaderAlone) {
    EXPECT_EQ(trades_csv(shared(), {}), std::string(kTradesCsvHeader) + "\n");
    EXPECT_EQ(utc_timestamp_text(-1), "1969-12-31 23:59:59");
    EXPECT_EQ(utc_timestamp_text(std::numeric_limits<std::int64_t>::max()), "");
    EXPECT_EQ(attribution_text({}), "not_recorded");
    records::TradeApproach a;
    a.state = "captured";
    EXPECT_EQ(attribution_text(a), "captured");
    a.conflict = true;
    EXPECT_EQ(attribution_text(a), "identity_check");
}

TEST_F(TradesCsv, FixtureTradesMatchTheGoldenFile) {
    run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, name, origin, created_ms) VALUES
  (2, 'MT5', 'Broker-Demo', '7001', 'USD', '', 'bridge', 1), (3, 'MT4', 'Live', '42', 'EUR', ' Swing ', 'bridge', 2);
INSERT INTO journal_entries (trade_id, reason, notes, updated_ms) VALUES
  (1, 'Breakout, retest', 'said "go"
then waited', 1), (2, '=SUM(A1)', '-1.5', 1), (3, 'not exported', 'x', 1);
)sql");
    std::vector<trading_day::JournalTrade> trades;
    auto a = trade(1, 2);
    a.trade.sl = 1.0832;
    a.trade.tp = 1.09;
    a.trade.profit = 10.004;
    a.trade.swap = -0.5;
    a.trade.commission = -1.5;
    a.trade.r = 0.95;
    a.trade.source = "app";
    a.journal.reviewed = true;
    a.journal.setup = "Flag";
    a.journal.mistakes = {"Late", "Too big"};
    a.journal.plan_score = 4;
    a.journal.mood = "calm";
    a.journal.mfe_r = 1.5;
    a.playbook.emplace();
    a.playbook->name = "Breakout";
    a.playbook->version = 2;
    a.playbook->adherence.status = AdherenceStatus::Compliant;
    a.approach.name = "London open";
    a.approach.kind = "playbook";
    a.approach.version_label = "v2";
    a.approach.state = "captured";
    trades.push_back(a);
    auto b = trade(2, 3);
    b.trade.symbol = "=cmd";
    b.trade.side = "SELL";
    b.trade.profit = -1000000;
    b.journal.pending_reason = true;
    b.approach.conflict = true;
    trades.push_back(b);
    auto c = trade(3, 99);  // an account that no longer exists; neither journaled nor drafted
    c.trade.profit = 0.5;
    c.trade.lots = 1e-7;
    trades.push_back(c);
    const std::string csv = trades_csv(shared(), trades);
    if (std::getenv("CORVANE_WRITE_GOLDEN")) std::ofstream(kGolden, std::ios::binary) << csv;
    std::ifstream in(kGolden, std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(csv, golden.str());
}

}  // namespace
}  // namespace corvane::journal
