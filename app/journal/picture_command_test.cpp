#include "app/journal/picture_command.hpp"

#include <gtest/gtest.h>

#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

// A buy at 1.1000 opened at 10:00 and closed by hand at 1.1020 at 11:00 (broker clock): M5 bars.
constexpr std::int64_t kOpenS = 1'760'004'000;  // a multiple of 300
constexpr std::int64_t kNowMs = (kOpenS + 86'400) * 1000;

class JournalPicture : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(fmt::format(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES
  (2, 'MT5', 'Demo', '20', 'USD', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 555, 'EURUSD', 'BUY', 1, 1.1, 1.102, 1.09, 0, 20, 0, 0, {0}, {1}, '', 1, 'active'),
  (2, 2, 'k', 556, 'EURUSD', 'BUY', 1, 1.1, 1.102, 0, 0, 20, 0, 0, {0}, {1}, '', 1, 'withdrawn');
)sql", kOpenS * 1000, (kOpenS + 3600) * 1000));
        db = std::shared_ptr<records::SharedDb>(shared_.get(), [](records::SharedDb*) {});
        ctx.history_db = db;
        ctx.link.connected = [] { return false; };
        ctx.now_ms = [] { return kNowMs; };
    }
    // M5 bars from `from` to `to` (seconds), every one around 1.1000 with a high of 1.1025.
    void bars(std::int64_t from, std::int64_t to) {
        std::vector<market::Bar> list;
        for (std::int64_t t = from; t <= to; t += 300) list.push_back({market::format_mt_time(t), 1.1, 1.1025, 1.0995, 1.1, 1});
        ASSERT_TRUE(market::store_bars(shared(), "EURUSD", "M5", 5, market::kSourceMetaTrader, list, kNowMs).has_value());
    }
    Json picture(std::int64_t id) {
        auto got = journal_picture(ctx, id);
        EXPECT_TRUE(got.has_value()) << got.error().message;
        return got ? parse_json(*got).value_or(Json()) : Json();
    }

    std::shared_ptr<records::SharedDb> db;
    PictureContext ctx;
};

TEST_F(JournalPicture, FirstPictureStoresTheExcursionAndBarFindingsOnce) {
    bars(kOpenS - 20 * 300, kOpenS + 3600 + 20 * 300);
    const auto answer = *journal_picture(ctx, 1);
    EXPECT_EQ(answer.rfind(R"({"ticket":555,"symbol":"EURUSD","side":"BUY","timeframe":"M5","digits":5,"bars":[)", 0), 0u)
        << answer.substr(0, 120);
    const Json p = *parse_json(answer);
    EXPECT_EQ(p.size(), 14u);
    EXPECT_EQ(p["bars"].size(), 53u);
    EXPECT_EQ(p["open_t"], kOpenS);
    EXPECT_EQ(p["sl"], 1.09);
    EXPECT_TRUE(p["tp"].is_null());
    EXPECT_TRUE(p["note"].is_null());
    EXPECT_EQ(p["excursion"]["mfe_r"], 0.25);
    EXPECT_EQ(p["excursion"]["mae_r"], -0.05);
    EXPECT_EQ(text("SELECT mfe_r || '|' || mae_r || '|' || picture_ms FROM journal_entries WHERE trade_id = 1"),
              "0.25|-0.05|" + std::to_string(kNowMs));
    EXPECT_EQ(text("SELECT origin || '|' || note FROM journal_entry_tags WHERE trade_id = 1"),
              "detector:closed_early|Closed by hand at +0.20R before the stop or target; the trade never moved more "
              "than +0.25R your way.");

    // Later pictures change nothing on the entry.
    run("UPDATE journal_entries SET mfe_r = 9");
    ctx.now_ms = [] { return kNowMs + 5000; };
    EXPECT_EQ(picture(1)["excursion"]["mfe_r"], 0.25);
    EXPECT_EQ(text("SELECT mfe_r || '|' || picture_ms FROM journal_entries WHERE trade_id = 1"),
              "9.0|" + std::to_string(kNowMs));

    // A withdrawn trade without any stop: sl and R null, stored as null, no findings.
    const Json stopless = picture(2);
    EXPECT_TRUE(stopless["sl"].is_null());
    EXPECT_TRUE(stopless["excursion"]["mfe_r"].is_null());
    EXPECT_EQ(text("SELECT COALESCE(mfe_r, 'null') || '|' || picture_ms FROM journal_entries WHERE trade_id = 2"),
              "null|" + std::to_string(kNowMs + 5000));
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entry_tags WHERE trade_id = 2"), 0);

    EXPECT_EQ(journal_picture(ctx, 99).error().message,
              "This trade can't be found in the journal; refresh the list and try again");
}

TEST_F(JournalPicture, MetaTraderStoppedNotesOrRefuses) {
    EXPECT_EQ(journal_picture(ctx, 1).error().message, "MetaTrader is not connected; showing the bars that are cached.");
    // Part of the window cached: the picture comes with the note and stores nothing without a bar inside.
    bars(kOpenS - 20 * 300, kOpenS - 300);
    const Json p = picture(1);
    EXPECT_EQ(p["note"], "MetaTrader is not connected; showing the bars that are cached.");
    EXPECT_TRUE(p["excursion"].is_null());
    EXPECT_EQ(num("SELECT COUNT(*) FROM journal_entries WHERE picture_ms IS NOT NULL"), 0);
}

}  // namespace
}  // namespace corvane::journal
