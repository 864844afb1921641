#include "agents/imports/lookups.hpp"

#include "agents/imports/test_support.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

RecordedTrade journal_trade() {
    RecordedTrade j;
    j.id = 9;
    j.ext_id = 100;
    j.symbol = "eurusd";
    j.side = "BUY";
    j.lots = 1;
    j.open_price = 1.1;
    j.close_price = 1.2;
    j.profit = 10;
    j.swap = -1;
    j.commission = -0.5;
    j.open_ms = kT0;
    j.close_ms = kT0 + 3'600'000;
    j.status = "active";
    return j;
}

std::vector<std::string> fields(const std::vector<FieldChange>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) out.push_back(c.field);
    return out;
}

TEST(CompareTradeFigures, Tolerances) {
    struct Case {
        const char* what;
        void (*edit)(RecordedTrade&, statement::StatementTrade&);
        bool to_minute;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"symbol case ignored", [](RecordedTrade&, statement::StatementTrade&) {}, false, {}},
        {"side case counts", [](RecordedTrade& j, statement::StatementTrade&) { j.side = "buy"; }, false, {"side"}},
        {"lots 1.004 agree", [](RecordedTrade&, statement::StatementTrade& s) { s.lots = 1.004; }, false, {}},
        {"lots 1.006 differ", [](RecordedTrade&, statement::StatementTrade& s) { s.lots = 1.006; }, false, {"lots"}},
        {"small price, absolute tolerance",
         [](RecordedTrade& j, statement::StatementTrade& s) { j.open_price = 0.5; s.open_price = 0.500004; }, false, {}},
        {"small price beyond it",
         [](RecordedTrade& j, statement::StatementTrade& s) { j.open_price = 0.5; s.open_price = 0.500006; }, false,
         {"open_price"}},
        {"price 2000 within 0.01",
         [](RecordedTrade& j, statement::StatementTrade& s) { j.close_price = 2000; s.close_price = 2000.009; }, false, {}},
        {"price 2000 beyond 0.01",
         [](RecordedTrade& j, statement::StatementTrade& s) { j.close_price = 2000; s.close_price = 2000.011; }, false,
         {"close_price"}},
        {"same minute", [](RecordedTrade& j, statement::StatementTrade& s) { j.open_ms = kT0 + 59'000; s.open_ms = kT0; },
         true, {}},
        {"next minute",
         [](RecordedTrade& j, statement::StatementTrade& s) { j.open_ms = kT0 + 59'000; s.open_ms = kT0 + 60'000; }, true,
         {"open_ms"}},
        {"any millisecond without the flag", [](RecordedTrade& j, statement::StatementTrade&) { j.close_ms += 1; }, false,
         {"close_ms"}},
        {"profit 10.01 agrees", [](RecordedTrade&, statement::StatementTrade& s) { s.profit = 10.01; }, false, {}},
        {"profit 10.02 differs", [](RecordedTrade&, statement::StatementTrade& s) { s.profit = 10.02; }, false, {"profit"}},
        {"fee never compared", [](RecordedTrade&, statement::StatementTrade& s) { s.fee = -3; }, false, {}},
        {"order of several",
         [](RecordedTrade& j, statement::StatementTrade& s) { s.commission = -1; j.symbol = "GBPUSD"; s.swap = 0; }, false,
         {"symbol", "swap", "commission"}},
    };
    for (const auto& c : cases) {
        auto j = journal_trade();
        auto s = st_trade(100);
        c.edit(j, s);
        EXPECT_EQ(fields(compare_trade_figures(j, s, c.to_minute)), c.want) << c.what;
    }
    auto j = journal_trade();
    auto s = st_trade(100);
    s.profit = 12.5;
    const auto d = compare_trade_figures(j, s, false);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].label, "Profit");
    EXPECT_EQ(d[0].existing, Json(10.0));
    EXPECT_EQ(d[0].incoming, Json(12.5));
}

TEST(StatementFills, WhatIsEmptyAndOnlyThat) {
    auto j = journal_trade();
    auto s = st_trade(100);
    s.position_id = 77;
    s.deal_id = 88;
    s.comment = "tp";
    auto f = statement_fills(j, s, "USD");
    EXPECT_EQ(fields(f), (std::vector<std::string>{"currency", "position_id", "deal_id", "comment"}));
    EXPECT_TRUE(f[0].existing.is_null());
    EXPECT_EQ(f[2].incoming, Json(88));

    j.currency = "";
    j.deal_id = 5;  // a known deal is never filled, whatever the statement says
    j.comment = "mine";
    f = statement_fills(j, s, "USD");
    EXPECT_EQ(fields(f), (std::vector<std::string>{"currency", "position_id"}));
    EXPECT_EQ(f[0].existing, Json(""));
    EXPECT_TRUE(statement_fills(j, s, "").size() == 1);  // no currency to fill without one
}

TEST(PrepareStatement, SidesAndCurrencyMeetTheJournal) {
    auto s = mt4_statement("4012345", " eur ");
    s.trades = {st_trade(1, "EURUSD", "buy"), st_trade(2, "EURUSD", " sell")};
    const auto p = prepare_statement(s);
    EXPECT_EQ(p.trades[0].side, "BUY");
    EXPECT_EQ(p.trades[1].side, "SELL");
    EXPECT_EQ(p.header.currency, "EUR");
    EXPECT_EQ(s.trades[0].side, "buy");  // the statement as read keeps its own texts
    EXPECT_EQ(statement_ext_kind(p), "mt4_ticket");
    EXPECT_EQ(statement_ext_kind(mt5_statement()), "mt5_close");
}

class Lookups : public ImportDb {};

TEST_F(Lookups, IndexesReadOnceEach) {
    account(7, "MT5", "Example-Demo", "5012345");
    trade(1, 1, 500, "legacy");
    trade(2, 1, 501, "legacy", ", status", ", 'withdrawn'");
    trade(4503599627370496, 7, 500);
    trade(4503599627370497, 7, 600, "mt5_close", ", position_id, deal_id", ", '', 42");
    trade(4503599627370498, 7, 601, "mt4_ticket");

    auto g = shared().lock();
    auto rec = load_recorded_trades(g.db(), 7, "mt5_close");
    ASSERT_TRUE(rec.has_value()) << rec.error().message;
    ASSERT_EQ(rec->size(), 2u);
    EXPECT_FALSE(rec->at(600).position_id.has_value());  // '' reads as not known
    EXPECT_EQ(rec->at(600).deal_id, 42);

    auto earlier = earlier_history_by_ticket(g.db(), {500, 501, 999});
    ASSERT_TRUE(earlier.has_value());
    ASSERT_EQ(earlier->size(), 1u);  // the withdrawn one and unknown tickets are not there
    EXPECT_EQ(earlier->at(500).id, 1);

    // Every trade shares one key: the highest id wins. Without an account only earlier history.
    auto idx = build_same_times_index(g.db(), std::nullopt);
    ASSERT_TRUE(idx.has_value());
    const SameTimesKey key{"EURUSD", "BUY", kT0, kT0 + 3'600'000};
    EXPECT_EQ(idx->at(key), 1);
    idx = build_same_times_index(g.db(), 7);
    EXPECT_EQ(idx->at(key), 4503599627370498);

    ASSERT_TRUE(g->exec("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
                        "(1, 1, 7, 'f', 'x', 'p'); INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, "
                        "amount, time_ms) VALUES (7, 1, 9, 'deposit', 100, 5), (7, 1, 9, 'credit', 50, 5)")
                    .has_value());
    auto cash_idx = load_cash_flow_index(g.db(), 7);
    ASSERT_TRUE(cash_idx.has_value());
    EXPECT_EQ(cash_idx->size(), 2u);
    EXPECT_EQ(cash_idx->at({9, "credit"}).amount, 50);
}

}  // namespace
}  // namespace corvane::imports
