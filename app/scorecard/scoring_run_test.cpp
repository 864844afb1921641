#include "app/scorecard/scoring_run.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::scorecard_app {
namespace {

constexpr std::int64_t kNowMs = 1'800'000'000'000;  // 2027-01-15 08:00 UTC
constexpr std::int64_t kEntryT = 1'799'000'100;  // broker seconds, on a quarter hour

class ScoringRunTest : public records::testing::HistoryDbTest {
protected:
    ScoringLinks links() {
        ScoringLinks l;
        l.now_ms = [] { return kNowMs; };
        l.ea_online = [this] { return online; };
        l.sync_bars = [this](const std::string& symbol, std::uint64_t count) -> Status {
            syncs.push_back(fmt::format("{}:{}", symbol, count));
            return fail("no terminal");
        };
        l.quote_time = [this](const std::string& symbol) -> std::optional<std::string> {
            ++quotes;
            (void)symbol;
            return quote;
        };
        l.store_offset = [this](std::int64_t o) { stored.push_back(o); };
        return l;
    }
    void proposal(std::int64_t id, std::int64_t created_ms, const char* symbol, const char* side, int sl, int tp,
                  const std::string& entry_bt = "NULL", const std::string& entry_price = "NULL",
                  const std::string& hold = "NULL", const char* kind = "open") {
        run(fmt::format("INSERT INTO proposals (id, created_at, kind, symbol, side, sl_points, tp_points, confidence, "
                        "rationale, expires_at, status, entry_bt, entry_price, hold_hours) VALUES ({}, {}, '{}', '{}', "
                        "'{}', {}, {}, 'high', '', 0, 'pending', {}, {}, {})",
                        id, created_ms, kind, symbol, side, sl, tp, entry_bt, entry_price, hold));
    }
    void bars(const char* symbol, std::int64_t from_t, int n, double base, double step_high, double step_low,
              int digits = 5) {
        std::vector<market::Bar> v;
        for (int i = 0; i < n; ++i)
            v.push_back({market::format_mt_time(from_t + i * 900), base, base + step_high, base - step_low, base, 1});
        ASSERT_TRUE(market::store_bars(shared(), symbol, "M15", digits, "test", v, 1));
    }
    std::string outcomes() {
        return text("SELECT group_concat(proposal_id || ':' || outcome || ':' || r || ':' || entry || ':' || "
                    "COALESCE(exit_t, '-') || ':' || COALESCE(mfe_r, '-') || ':' || COALESCE(mae_r, '-'), ';') "
                    "FROM (SELECT * FROM proposal_outcomes ORDER BY proposal_id)");
    }
    bool online = true;
    int quotes = 0;
    std::optional<std::string> quote;
    std::vector<std::string> syncs;
    std::vector<std::int64_t> stored;
};

TEST_F(ScoringRunTest, ScoresLossWinTimeoutAndNodata) {
    const std::int64_t old = kNowMs - 3 * 86'400'000LL;
    // A BUY touched by both levels on its first bar: a loss.
    proposal(1, old, "EURUSD", "BUY", 100, 200, std::to_string(kEntryT), "1.1");
    // A SELL whose target is reached.
    proposal(2, old + 1, "EURUSD", "SELL", 100, 100, std::to_string(kEntryT + 900 * 300), "1.1");
    // Too young, a close proposal, no stop, no side: never looked at.
    proposal(3, kNowMs - 900'000, "EURUSD", "BUY", 100, 200, std::to_string(kEntryT));
    proposal(4, old, "EURUSD", "BUY", 100, 200, std::to_string(kEntryT), "NULL", "NULL", "close");
    proposal(5, old, "EURUSD", "BUY", 0, 200, std::to_string(kEntryT));
    proposal(6, old, "EURUSD", "", 100, 200, std::to_string(kEntryT));
    // No target: a timeout at the close of bar 288 (hold 10 h), entry at the first open.
    proposal(7, old, "GBPUSD", "BUY", 50, 0, std::to_string(kEntryT), "NULL", "10");
    // Its first bar opens more than 4 days after the entry: nodata.
    proposal(8, old, "GBPUSD", "BUY", 50, 0, std::to_string(kEntryT - 345'601));
    // Window not complete: undecided.
    proposal(9, old, "GBPUSD", "BUY", 50, 0, std::to_string(kEntryT), "NULL", "100");
    bars("EURUSD", kEntryT, 1, 1.1, 0.0025, 0.0015);
    bars("EURUSD", kEntryT + 900 * 300, 2, 1.1, 0.0004, 0.0011);
    bars("GBPUSD", kEntryT, 300, 1.25, 0.0001, 0.0001);
    auto n = score_proposal_outcomes(shared(), links());
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 3u);
    const std::string end = std::to_string(kEntryT + 287 * 900);
    const std::string got = outcomes();
    EXPECT_NE(got.find(fmt::format("1:loss:-1.0:1.1:{}:", kEntryT)), std::string::npos) << got;
    EXPECT_NE(got.find(fmt::format("2:win:1.0:1.1:{}:", kEntryT + 900 * 300)), std::string::npos) << got;
    EXPECT_NE(got.find(fmt::format("7:timeout:0.0:1.25:{}:", end)), std::string::npos) << got;
    EXPECT_NE(got.find("8:nodata:0.0:0.0:-:-:-"), std::string::npos) << got;
    EXPECT_EQ(got.find(";9:"), std::string::npos) << got;
    // One refresh per symbol, sized by the oldest proposal's age (3 days = 288 quarters).
    EXPECT_EQ(syncs, (std::vector<std::string>{"EURUSD:688", "GBPUSD:688"}));
    EXPECT_EQ(quotes, 0);  // every proposal had its entry time
    // A second run finds nothing new to score.
    EXPECT_EQ(score_proposal_outcomes(shared(), links()), 0u);
}

TEST_F(ScoringRunTest, BrokerOffsetFromOneQuote) {
    const std::int64_t created = kNowMs - 86'400'000;
    proposal(1, created, "EURUSD", "BUY", 100, 200);
    proposal(2, created, "GBPUSD", "BUY", 100, 200);
    const std::int64_t entry = created / 1000 + 7200;
    bars("EURUSD", entry, 1, 1.1, 0.0025, 0.0001);
    bars("GBPUSD", entry, 1, 1.1, 0.0025, 0.0001);
    // The quote reads 7,440 s ahead of the computer: offset 7,200 accepted, one QUOTE per run.
    quote = market::format_mt_time(kNowMs / 1000 + 7440) + ":00";
    auto n = score_proposal_outcomes(shared(), links());
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(stored, std::vector<std::int64_t>{7200});

    struct Case {
        std::int64_t quote_ahead_s;
        std::optional<std::int64_t> offset;
    };
    for (const Case& c : {Case{7440, 7200}, Case{7560, std::nullopt}, Case{54'000, std::nullopt}, Case{2700, std::nullopt},
                          Case{-1790, -1800}})
        EXPECT_EQ(offset_from_quote(kNowMs + c.quote_ahead_s * 1000, kNowMs), c.offset) << c.quote_ahead_s;
}

TEST_F(ScoringRunTest, OfflineFallsBackToTheStoredOffset) {
    online = false;
    const std::int64_t created = kNowMs - 30 * 86'400'000LL;
    proposal(1, created, "EURUSD", "BUY", 100, 200);                              // needs the offset
    proposal(2, created, "GBPUSD", "BUY", 100, 200, std::to_string(kEntryT));  // has its entry time
    proposal(3, created, "USDJPY", "BUY", 100, 200, std::to_string(kEntryT));  // no bars: stays while offline
    bars("EURUSD", created / 1000 + 3600, 1, 1.1, 0.0025, 0.0001);
    bars("GBPUSD", kEntryT, 1, 1.1, 0.0025, 0.0001);
    run("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('broker_offset_s', '3600x')");
    auto n = score_proposal_outcomes(shared(), links());
    ASSERT_TRUE(n) << n.error().message;
    EXPECT_EQ(*n, 1u);  // only the proposal with its own entry time
    EXPECT_TRUE(syncs.empty());
    EXPECT_EQ(quotes, 0);
    run("UPDATE app_kv SET v = '+3600' WHERE k = 'broker_offset_s'");
    EXPECT_EQ(score_proposal_outcomes(shared(), links()), 1u);
    EXPECT_EQ(num("SELECT COUNT(*) FROM proposal_outcomes"), 2);
}

TEST_F(ScoringRunTest, AWriteFailureEndsTheRunAndKeepsEarlierRows) {
    const std::int64_t old = kNowMs - 86'400'000;
    for (int i = 1; i <= 3; ++i) proposal(i, old + i, "EURUSD", "BUY", 100, 200, std::to_string(kEntryT), "1.1");
    bars("EURUSD", kEntryT, 1, 1.1, 0.0025, 0.0015);
    run("CREATE TRIGGER third_fails BEFORE INSERT ON proposal_outcomes WHEN NEW.proposal_id = 3 "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    auto n = score_proposal_outcomes(shared(), links());
    ASSERT_FALSE(n);
    EXPECT_NE(n.error().message.find("disk says no"), std::string::npos) << n.error().message;
    EXPECT_EQ(num("SELECT COUNT(*) FROM proposal_outcomes"), 2);
}

}  // namespace
}  // namespace corvane::scorecard_app
