#include "agents/trade_review/bars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "agents/records/test_db.hpp"

namespace corvane::trade_review {
namespace {

constexpr std::int64_t H = 3600;
constexpr std::int64_t kFri = 1767312000;  // 2026-01-02 00:00, a Friday
constexpr std::int64_t kMon = kFri + 3 * 86400;

std::vector<ReviewBar> bars_at(std::initializer_list<std::int64_t> times) {
    std::vector<ReviewBar> out;
    for (auto t : times) out.push_back(ReviewBar{t, 1, 1, 1, 1});
    return out;
}

std::vector<ReviewBar> closes(const std::vector<double>& values) {
    std::vector<ReviewBar> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.push_back(ReviewBar{static_cast<std::int64_t>(i) * 60, values[i], values[i], values[i], values[i]});
    return out;
}

TEST(TradeReviewBars, Gaps) {
    struct Case {
        const char* name;
        std::vector<ReviewBar> bars;
        std::vector<BarGap> gaps;
    };
    const std::int64_t fri21 = kFri + 21 * H;
    const std::vector<Case> cases = {
        {"friday night to sunday night", bars_at({fri21, kFri + 2 * 86400 + 22 * H}),
         {{fri21 + H, kFri + 2 * 86400 + 22 * H, 48, "weekend", false}}},
        {"the same hole on weekdays", bars_at({kMon, kMon + 49 * H}), {{kMon + H, kMon + 49 * H, 48, "gap", false}}},
        {"five days over a weekend", bars_at({fri21, fri21 + H + 5 * 86400}),
         {{fri21 + H, fri21 + H + 5 * 86400, 120, "gap", false}}},
        {"exactly four days over a weekend", bars_at({fri21, fri21 + H + 4 * 86400}),
         {{fri21 + H, fri21 + H + 4 * 86400, 96, "weekend", false}}},
        {"a second more than four days", bars_at({fri21, fri21 + H + 4 * 86400 + 1}),
         {{fri21 + H, fri21 + H + 4 * 86400 + 1, 96, "gap", false}}},
        // Saturday 00:00 starts at the hole's last second: next.t - 1 is still Friday.
        {"a hole ending at saturday midnight", bars_at({kFri + 20 * H, kFri + 86400}),
         {{kFri + 21 * H, kFri + 86400, 3, "gap", false}}},
        {"one bar apart", bars_at({kMon, kMon + H, kMon + 2 * H}), {}},
        {"less than one bar of hole", bars_at({kMon, kMon + H + H / 2}), {}},
        {"one bar", bars_at({kMon}), {}},
        {"no bars", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(bar_gaps(c.bars, H, 0, 1), c.gaps) << c.name;

    // in_trade: the hole overlaps the time the trade was open.
    const auto b = bars_at({kMon, kMon + 5 * H});  // hole from kMon + H to kMon + 5H
    struct Span {
        std::int64_t open, close;
        bool in;
    };
    for (const auto& s : {Span{kMon, kMon + H, false}, Span{kMon, kMon + H + 1, true}, Span{kMon + 5 * H, kMon + 6 * H, false},
                          Span{kMon + 5 * H - 1, kMon + 6 * H, true}, Span{kMon + 2 * H, kMon + 3 * H, true}}) {
        auto g = bar_gaps(b, H, s.open, s.close);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].in_trade, s.in) << s.open - kMon << ".." << s.close - kMon;
    }
}

TEST(TradeReviewBars, Placement) {
    const std::int64_t nine = kMon + 9 * H;
    const auto full = bars_at({nine, nine + H, nine + 2 * H});
    EXPECT_EQ(place_on_bars(full, H, nine + H + 1800, "entry", "H1", 1.1), (BarPlacement{true, 1, std::nullopt, nine + H + 1800, 1.1}));
    EXPECT_EQ(place_on_bars(full, H, nine, "entry", "H1", 1.1).bar, 0u);

    const auto holed = bars_at({nine, nine + 3 * H});
    struct Case {
        std::int64_t t;
        std::string name;
        std::size_t bar;
        std::string note;
    };
    for (const auto& c : std::vector<Case>{
             {nine + H + 1800, "entry", 0, "The entry (2026.01.05 10:30) falls where the H1 history has no bar (a gap)."},
             {nine + 4 * H, "exit", 1, "The exit (2026.01.05 13:00) is after the last H1 bar the app has."},
             {nine - 1, "event", 0, "The event (2026.01.05 08:59) is before the first H1 bar the app has."},
         }) {
        auto p = place_on_bars(holed, H, c.t, c.name, "H1", 2.5);
        EXPECT_FALSE(p.found) << c.note;
        EXPECT_EQ(p.bar, c.bar) << c.note;
        EXPECT_EQ(p.note, c.note);
        EXPECT_EQ(p.t, c.t);
        EXPECT_EQ(p.price, 2.5);
    }
    EXPECT_EQ(place_on_bars({}, H, nine, "entry", "H1", 1), (BarPlacement{false, 0, std::nullopt, nine, 1}));
}

TEST(TradeReviewBars, OverlaysRestartAfterNaN) {
    std::vector<double> v(19);
    std::iota(v.begin(), v.end(), 1.0);
    auto o = chart_emas(closes(v));
    for (double x : o.ema20) EXPECT_TRUE(std::isnan(x));

    v.push_back(20);
    o = chart_emas(closes(v));
    EXPECT_TRUE(std::isnan(o.ema20[18]));
    EXPECT_DOUBLE_EQ(o.ema20[19], 10.5);
    // The bands at the first full window: mean +- 2 population deviations of 1..20.
    const double sd = std::sqrt((20.0 * 20.0 - 1) / 12.0);
    EXPECT_NEAR(o.bb_upper[19], 10.5 + 2 * sd, 1e-9);
    EXPECT_NEAR(o.bb_lower[19], 10.5 - 2 * sd, 1e-9);
    EXPECT_TRUE(std::isnan(o.bb_upper[18]));

    std::vector<double> w(260);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = 100 + std::sin(static_cast<double>(i)) * 3;
    w[30] = std::nan("");
    o = chart_emas(closes(w));
    ASSERT_EQ(o.ema20.size(), w.size());
    EXPECT_FALSE(std::isnan(o.ema20[29]));
    for (std::size_t i = 30; i < 50; ++i) EXPECT_TRUE(std::isnan(o.ema20[i])) << i;
    EXPECT_NEAR(o.ema20[50], std::accumulate(w.begin() + 31, w.begin() + 51, 0.0) / 20, 1e-9);
    const double alpha = 2.0 / 21;
    EXPECT_NEAR(o.ema20[51], o.ema20[50] * (1 - alpha) + w[51] * alpha, 1e-12);
    // The 50-bar average and the bands start over too; the band of a window holding the NaN is NaN.
    EXPECT_TRUE(std::isnan(o.ema50[79]));
    EXPECT_NEAR(o.ema50[80], std::accumulate(w.begin() + 31, w.begin() + 81, 0.0) / 50, 1e-9);
    EXPECT_TRUE(std::isnan(o.bb_lower[49]));
    EXPECT_FALSE(std::isnan(o.bb_lower[50]));
    // The SMA 200 needs 200 finite closes after the NaN: defined from position 230.
    EXPECT_TRUE(std::isnan(o.sma200[229]));
    EXPECT_NEAR(o.sma200[230], std::accumulate(w.begin() + 31, w.begin() + 231, 0.0) / 200, 1e-9);
    EXPECT_NEAR(o.sma200[259], std::accumulate(w.begin() + 60, w.begin() + 260, 0.0) / 200, 1e-9);
}

class TradeReviewStoreTest : public records::testing::HistoryDbTest {};

TEST_F(TradeReviewStoreTest, TradeRowAndProgress) {
    run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, open_ms,
  close_ms, seen_ms, status) VALUES
  (1, 1, 'k', 11, 'EURUSD', 'BUY', 1, 1.1, 1.2, 5, 0, 10, 1, 'active'),
  (2, 1, 'k', 12, 'EURUSD', 'BUY', 1, 1.1, 1.2, 5, 0, 10, 1, 'withdrawn');
INSERT INTO trade_review_progress (trade_id, account, timeframe, cursor_t, updated_ms) VALUES (1, '20', 'M15', 1700, 99);
)sql");
    auto one = get_trade_row(shared(), 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->ticket, 11);
    EXPECT_EQ(get_trade_row(shared(), 2), std::nullopt);
    EXPECT_EQ(get_trade_row(shared(), 3), std::nullopt);

    EXPECT_EQ(get_review_progress(shared(), 1), (ReviewProgress{1, "20", "M15", 1700, 99}));
    EXPECT_EQ(get_review_progress(shared(), 2), std::nullopt);
    run("ALTER TABLE trade_review_progress RENAME TO gone");
    EXPECT_EQ(get_review_progress(shared(), 1), std::nullopt);
}

}  // namespace
}  // namespace corvane::trade_review
