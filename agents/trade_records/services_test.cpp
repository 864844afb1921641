#include "agents/trade_records/services.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agents/records/test_db.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_records {
namespace {

TEST(ParseMtTimeMs, OnlyTheTerminalsFullLayout) {
    const std::int64_t jan31 = utc_ms(CivilTime{2024, 1, 31, 23, 59, 0});
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"2024.01.31 23:59:00", jan31},
        {"  2024.01.31 23:59:00\t", jan31},
        {"2024.1.31 23:59:0", jan31},
        {"2024.02.29 00:00:00", utc_ms(CivilTime{2024, 2, 29, 0, 0, 0})},
        {"1969.12.31 23:59:59", -1000},
        {"2024.01.31 23:59", std::nullopt},
        {"2024-01-31 23:59:00", std::nullopt},
        {"2024.01.31T23:59:00", std::nullopt},
        {"2024.02.30 10:00:00", std::nullopt},
        {"2023.02.29 10:00:00", std::nullopt},
        {"2024.01.31 24:00:00", std::nullopt},
        {"2024.01.31 23:60:00", std::nullopt},
        {"2024.01.31 23:59:60", std::nullopt},
        {"2024.01.31 23:59:00.5", std::nullopt},
        {"2024.01.31 23:59:00 x", std::nullopt},
        {"2024.01.31 23:59:001", std::nullopt},
        {"24.01.31 23:59:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_mt_time_ms(c.text), c.want) << c.text;
}

class ClosedSince : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES "
            "(7, 'MT5', 'Demo', '70', 'bridge', 10), (9, 'MT4', 'Live', '90', 'bridge', 20)");
        trade(1, 1, 1000);
        trade(2, 7, 2000);
        trade(3, 9, 3000);
        trade(4, 7, 500);                // before the window
        trade(5, 7, 4000, "withdrawn");  // never listed
        trade(6, 7, 5000);
    }
    void trade(std::int64_t id, std::int64_t account, std::int64_t close_ms, std::string_view status = "active") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms, status) "
                        "VALUES ({}, {}, 'mt5_close', {}, 'EURUSD', 'BUY', 1, 1.1, 1.2, 10, 0, {}, 5, '{}')",
                        id, account, id, close_ms, status));
    }
    std::vector<std::int64_t> ids(std::optional<std::int64_t> account, std::uint32_t limit = 100) {
        std::vector<std::int64_t> out;
        for (const auto& t : trades_closed_since(shared(), account, 1000, limit)) out.push_back(t.id);
        return out;
    }
};

TEST_F(ClosedSince, AccountListsLimitAndWithdrawnTrades) {
    EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{6, 3, 2, 1}));
    EXPECT_EQ(ids(1), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids(7), (std::vector<std::int64_t>{6, 2, 1}));
    EXPECT_EQ(ids(9), (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(ids(7, 2), (std::vector<std::int64_t>{6, 2}));
    EXPECT_TRUE(ids(std::nullopt, 0).empty());
    EXPECT_TRUE(ids(7, 0).empty());
    EXPECT_EQ(ids(7, std::numeric_limits<std::uint32_t>::max()).size(), 3u);
}

TEST_F(ClosedSince, AFailedReadGivesAnEmptyList) {
    // A size stored as text does not read as a number, so the whole read fails.
    run("UPDATE closed_trades SET lots = 'one' WHERE id = 1");
    EXPECT_TRUE(ids(std::nullopt).empty());
    EXPECT_TRUE(ids(7).empty());
}

TEST(OutlookLabel, Thresholds) {
    EXPECT_EQ(outlook_label(0.5), "strong bullish");
    EXPECT_EQ(outlook_label(0.49), "bullish");
    EXPECT_EQ(outlook_label(0.2), "bullish");
    EXPECT_EQ(outlook_label(0.19), "neutral");
    EXPECT_EQ(outlook_label(-0.19), "neutral");
    EXPECT_EQ(outlook_label(-0.2), "bearish");
    EXPECT_EQ(outlook_label(-0.49), "bearish");
    EXPECT_EQ(outlook_label(-0.5), "strong bearish");
}

TEST(LabelTrackRecord, MatchesDoNotOverlapWhileTheBaseCountsEveryUsableIndex) {
    // 60 closes rising by 1 each bar; bullish scores at 0, 10 and 30, neutral elsewhere.
    std::vector<double> closes, scores(60, 0.0);
    for (int i = 0; i < 60; ++i) closes.push_back(100 + i);
    scores[0] = scores[10] = scores[30] = 0.3;
    auto rec = label_track_record(scores, closes, "bullish", 24);
    EXPECT_EQ(rec.matches, 2u);  // 10 lies inside the window of the match at 0
    EXPECT_EQ(rec.hit_pct, 100.0);
    EXPECT_EQ(rec.mean_pct, std::round((24.0 / 100 + 24.0 / 130) / 2 * 100 * 1000) / 1000);
    EXPECT_EQ(rec.base_hit_pct, 100.0);  // indexes 0..35 are usable, all rising

    // A close of 0 and a score that is not a number make their index unusable for both counts.
    auto unusable = scores;
    auto zero_close = closes;
    zero_close[0] = 0;
    unusable[30] = std::numeric_limits<double>::quiet_NaN();
    auto rec2 = label_track_record(unusable, zero_close, "bullish", 24);
    EXPECT_EQ(rec2.matches, 1u);  // 10 is free now that 0 is unusable; 30 is not a number
    // Base: 36 usable indexes minus 0 and 30; the window of index 0 is not the issue, k+24 = 24 reads 124.
    double base_sum = 0;
    int base = 0, wins = 0;
    for (int k = 0; k <= 35; ++k) {
        if (k == 0 || k == 30) continue;
        const double r = zero_close[k + 24] / zero_close[k] - 1;
        ++base;
        wins += r > 0;
        base_sum += r;
    }
    EXPECT_EQ(rec2.base_hit_pct, std::round(static_cast<double>(wins) / base * 1000) / 10);
    EXPECT_EQ(rec2.base_mean_pct, std::round(base_sum / base * 100 * 1000) / 1000);

    // No match: zero for the label, the base still given.
    auto none = label_track_record(scores, closes, "strong bearish", 24);
    EXPECT_EQ(none.matches, 0u);
    EXPECT_EQ(none.hit_pct, 0.0);
    EXPECT_EQ(none.mean_pct, 0.0);
    EXPECT_EQ(none.base_hit_pct, 100.0);
}

TEST(LabelTrackRecord, LengthsAndHugeHorizons) {
    const std::vector<double> closes{100, 99, 99, 101};
    const std::vector<double> scores{-0.3, -0.3};  // only indexes present in both lists
    auto rec = label_track_record(scores, closes, "bearish", 2);
    EXPECT_EQ(rec.matches, 1u);  // index 1 lies in the window of index 0
    EXPECT_EQ(rec.hit_pct, 0.0);
    EXPECT_EQ(rec.mean_pct, -1.0);
    EXPECT_EQ(rec.base_hit_pct, 50.0);
    // A horizon near the largest count never wraps around into a valid index.
    auto huge = label_track_record(scores, closes, "bearish", std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(huge, LabelTrackRecord{});
    EXPECT_EQ(label_track_record({}, {}, "bearish", 0), LabelTrackRecord{});
}

class DeskScanSkips : public records::testing::HistoryDbTest {
protected:
    std::vector<std::pair<std::int64_t, std::string>> rows() {
        std::vector<std::pair<std::int64_t, std::string>> out;
        auto g = shared().lock();
        auto st = g->prepare("SELECT at_ms, summary FROM desk_scan_skips ORDER BY at_ms");
        EXPECT_TRUE(st.has_value());
        while (*st->step()) out.emplace_back(st->int64(0), st->text(1));
        return out;
    }
};

TEST_F(DeskScanSkips, CutsTheSummaryAndPrunesOlderThan400Days) {
    constexpr std::int64_t kDay = 86'400'000;
    const std::int64_t now = 1'800'000'000'000;
    run(fmt::format("INSERT INTO desk_scan_skips (at_ms, mode, summary) VALUES ({}, 'idle', 'a'), ({}, 'idle', 'b')",
                    now - 400 * kDay - 1, now - 400 * kDay));
    std::string summary;
    for (int i = 0; i < 500; ++i) summary += "é";
    ASSERT_TRUE(record_desk_scan_skip(shared(), "comment", summary, now).has_value());
    auto got = rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(now - 400 * kDay, std::string("b")));  // exactly 400 days old: kept
    EXPECT_EQ(got[1].second, corvane::text::truncate_chars(summary, 400));
    EXPECT_EQ(got[1].second.size(), 800u);
}

TEST_F(DeskScanSkips, AFailedPruneIsReportedAfterTheRowWasWritten) {
    // A trigger that refuses deletes stands in for a prune that fails.
    run("INSERT INTO desk_scan_skips (at_ms, mode, summary) VALUES (-100000000000, 'idle', 'old')");
    run("CREATE TRIGGER no_prune BEFORE DELETE ON desk_scan_skips BEGIN SELECT RAISE(ABORT, 'prune refused'); END");
    auto r = record_desk_scan_skip(shared(), "idle", "quiet", 1000);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("prune refused"), std::string::npos);
    EXPECT_EQ(rows().size(), 2u);
    // A failed insert writes nothing and is returned.
    run("DROP TRIGGER no_prune");
    run("CREATE TRIGGER no_insert BEFORE INSERT ON desk_scan_skips BEGIN SELECT RAISE(ABORT, 'insert refused'); END");
    EXPECT_FALSE(record_desk_scan_skip(shared(), "idle", "quiet", 2000).has_value());
    EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
}  // namespace corvane::trade_records
