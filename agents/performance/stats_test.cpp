#include "agents/performance/stats.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "agents/performance/basis.hpp"
#include "agents/performance/strategy_conditions.hpp"
#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::performance {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
// Monday 2024-01-01 00:00 UTC.
constexpr std::int64_t kMon = 1'704'067'200'000;

PerformanceTrade pt(std::int64_t id, double net, std::int64_t close_ms, std::optional<double> r = std::nullopt,
                    std::int64_t account = 5, std::string origin = "manual", std::string symbol = "EURUSD",
                    std::string side = "BUY", std::optional<std::int64_t> open_ms = std::nullopt) {
    PerformanceTrade p;
    p.trade.id = id;
    p.trade.ticket = id;
    p.trade.account_id = account;
    p.trade.symbol = std::move(symbol);
    p.trade.side = std::move(side);
    p.trade.profit = net;
    p.trade.close_ms = close_ms;
    p.trade.open_ms = open_ms.value_or(close_ms - kHour);
    p.trade.r = r;
    p.origin = std::move(origin);
    return p;
}

std::set<std::int64_t> ids_of(const std::vector<PerformanceTrade>& trades) {
    std::set<std::int64_t> s;
    for (const auto& t : trades) s.insert(t.trade.id);
    return s;
}

ScopeBalances single(std::optional<double> balance, std::optional<std::int64_t> offset = std::nullopt) {
    ScopeBalances sb;
    sb.balance = balance;
    sb.offset_s = offset;
    sb.currency = "USD";
    return sb;
}

AccountBalance entry(std::string label, std::optional<double> balance, std::string currency = "USD",
                     std::optional<std::int64_t> offset = std::nullopt) {
    AccountBalance a;
    a.label = std::move(label);
    a.balance = balance;
    a.currency = std::move(currency);
    a.offset_s = offset;
    return a;
}

ScopeBalances table(std::map<std::int64_t, AccountBalance> t, std::string currency = "USD") {
    ScopeBalances sb;
    sb.accounts = std::move(t);
    sb.currency = std::move(currency);
    return sb;
}

// ---------------------------------------------------------------------------------------------
// Percentage basis

TEST(PercentBasis, SingleAccountRebuildAndBalanceAt) {
    std::vector<PerformanceTrade> trades{pt(1, 50, 100), pt(2, -20, 200)};
    auto b = percent_basis(trades, single(1000));
    ASSERT_TRUE(b.available());
    EXPECT_EQ(b.balance_before, (std::vector<double>{970, 1020}));
    EXPECT_EQ(b.today, 1000);
    EXPECT_EQ(balance_at(b, trades, 0), 970);
    EXPECT_EQ(balance_at(b, trades, 101), 1020);
    EXPECT_EQ(balance_at(b, trades, 200), 1020);
    EXPECT_EQ(balance_at(b, trades, 201), 1000);
    EXPECT_EQ(*percent_note(b, single(1000)),
              "Percentages are measured on a balance rebuilt from these trades, backwards from today's balance "
              "(1000.00 USD). MetaTrader doesn't send deposits or withdrawals to the app, so they are left out: a "
              "percentage from before one is off by it.");

    // Exactly zero before a trade: falls to zero, no label.
    auto z = percent_basis({pt(1, 1000, 100)}, single(1000));
    EXPECT_EQ(z.kind, PercentBasis::Kind::FallsToZero);
    EXPECT_NE(percent_note(z, single(1000))->find("the balance falls to zero"), std::string::npos);
    // No trades: available, balance_at is today.
    auto empty = percent_basis({}, single(1000));
    ASSERT_TRUE(empty.available());
    EXPECT_EQ(balance_at(empty, {}, 5), 1000);
    // No usable balance.
    for (auto bad : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-5.0},
                     std::optional<double>{NAN}}) {
        auto nb = percent_basis({pt(1, 5, 100)}, single(bad));
        EXPECT_EQ(nb.kind, PercentBasis::Kind::NoBalance);
    }
}

TEST(PercentBasis, SeveralAccounts) {
    // Missing balances: labels in account order with "has"/"have"; the legacy account alone.
    std::vector<PerformanceTrade> trades{pt(1, 5, 100, {}, 5), pt(2, 5, 200, {}, 6), pt(3, 5, 300, {}, 7),
                                         pt(4, 5, 400, {}, 1)};
    auto t = table({{1, entry("Earlier history (no account)", {}, "")},
                    {5, entry("A", 100)},
                    {6, entry("B", {})},
                    {7, entry("C", 100)}});
    auto one = percent_basis({trades[0], trades[1]}, t);
    EXPECT_EQ(one.kind, PercentBasis::Kind::MissingBalances);
    EXPECT_NE(percent_note(one, t)->find("and B has none yet"), std::string::npos);
    auto legacy_only = percent_basis({trades[0], trades[3]}, t);
    EXPECT_EQ(percent_note(legacy_only, t)->substr(0, 69),
              "Percentages need a balance, and earlier history (no account) has none");
    t.accounts->at(7).balance.reset();
    auto three = percent_basis(trades, t);
    EXPECT_NE(percent_note(three, t)->find("and Earlier history (no account), B, C have none yet"),
              std::string::npos);
    // An account without an entry is named by its id.
    auto unknown = percent_basis({pt(9, 1, 1, {}, 42)}, t);
    EXPECT_EQ(unknown.missing, (std::vector<std::string>{"account 42"}));

    // Different currencies; an empty currency counts as one of its own.
    auto cur = table({{5, entry("A", 100, "USD")}, {6, entry("B", 100, "EUR")}});
    EXPECT_EQ(percent_basis({trades[0], trades[1]}, cur).kind, PercentBasis::Kind::DifferentCurrencies);
    cur.accounts->at(6).currency = "";
    EXPECT_EQ(percent_basis({trades[0], trades[1]}, cur).kind, PercentBasis::Kind::DifferentCurrencies);

    // A caller's currency note: no percentage note.
    auto noted = table({{5, entry("A", 100)}});
    noted.note = "Mixed currencies";
    auto n = percent_basis({trades[0]}, noted);
    EXPECT_EQ(n.kind, PercentBasis::Kind::CurrencyNoted);
    EXPECT_FALSE(percent_note(n, noted).has_value());
}

TEST(PercentBasis, CombinedWithCashFlowsAndLabelledZero) {
    auto t = table({{5, entry("A", 1000)}, {6, entry("B", 500)}});
    // A deposit of 300 on A after its last trade is undone before that trade.
    t.accounts->at(5).cash_flows = {{150, 300}};
    std::vector<PerformanceTrade> trades{pt(1, 10, 100, {}, 5), pt(2, 20, 120, {}, 6)};
    auto b = percent_basis(trades, t);
    ASSERT_TRUE(b.available());
    EXPECT_TRUE(b.combined);
    EXPECT_TRUE(b.from_statements);
    EXPECT_EQ(b.today, 1500);
    // Before trade 2: A = 1000 - 300, B = 500 - 20. Before trade 1: A = 700 - 10, B = 480.
    EXPECT_EQ(b.balance_before, (std::vector<double>{1170, 1180}));
    EXPECT_TRUE(percent_note(b, t)->starts_with(
        "Percentages are measured on a balance reconstructed from imported statements: 1500.00 USD now, rebuilt"));
    t.accounts->at(5).cash_flows.clear();
    auto combined = percent_basis(trades, t);
    EXPECT_NE(percent_note(combined, t)->find("combined balance, rebuilt from these trades backwards from each "
                                              "account's balance today (1500.00 USD in all)"),
              std::string::npos);
    // B falls to zero: labelled since two accounts have running balances.
    auto z = percent_basis({pt(1, 10, 100, {}, 5), pt(2, 600, 120, {}, 6)}, t);
    EXPECT_EQ(z.kind, PercentBasis::Kind::FallsToZero);
    EXPECT_EQ(z.zero_label, "B");
    EXPECT_NE(percent_note(z, t)->find("B's balance falls to zero"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST(Labels, OriginSessionBands) {
    EXPECT_EQ(origin_label("auto"), "Auto mode (the lead's ideas)");
    EXPECT_EQ(origin_label("import"), "Imported from a statement");
    EXPECT_EQ(origin_label("phone"), "phone");
    struct {
        std::int64_t t;
        std::int64_t off;
        const char* want;
    } cases[] = {
        {kMon + 9 * kHour, 7200, "London"},
        {kMon + 9 * kHour - 60'000, 7200, "Asia"},
        {kMon + 12 * kHour, 0, "London + New York"},
        {kMon + 15 * kHour + 59 * 60'000, 0, "London + New York"},
        {kMon + 16 * kHour, 0, "New York"},
        {kMon + 21 * kHour, 0, "Between sessions"},
        {kMon + 23 * kHour, 0, "Asia"},
        {-1 * kHour, 0, "Asia"},                 // 23:00 on 1969-12-31
        {-13 * kHour, 0, "London"},              // 1969-12-31 11:00
        {INT64_MAX, -9'000'000'000'000'000, "Asia"},  // overflow-safe, outside the calendar
        {INT64_MIN, 9'000'000'000'000'000, "Asia"},
    };
    for (const auto& c : cases) EXPECT_EQ(session_label(c.t, c.off), c.want) << c.t << " " << c.off;

    auto bands = r_histogram_bands();
    ASSERT_EQ(bands.size(), 17u);
    EXPECT_EQ(bands[0].label, "< -2.5");
    EXPECT_EQ(bands[1].label, "-2.5 to -2");
    EXPECT_EQ(bands[2].label, "-2 to -1.5");
    EXPECT_EQ(bands[15].label, "4.5 to 5");
    EXPECT_EQ(bands[16].label, "5 or more");
    EXPECT_EQ(bands[16].lo, 5.0);
    EXPECT_FALSE(bands[16].hi.has_value());
    EXPECT_FALSE(bands[0].lo.has_value());
}

// ---------------------------------------------------------------------------------------------
// Breakdowns and summary

TEST(Breakdowns, NoSelectedTrade) {
    std::vector<PerformanceTrade> trades{pt(1, 5, kMon, 1.0, 5, "import")};
    auto s = performance_breakdowns(trades, {}, std::nullopt, std::nullopt, single(1000));
    EXPECT_EQ(s.trades, 0u);
    EXPECT_EQ(s.r_histogram.size(), 17u);
    for (const auto& b : s.r_histogram) EXPECT_EQ(b.count, 0u);
    EXPECT_TRUE(s.by_symbol.empty() && s.by_weekday.empty() && s.by_hour.empty() && s.by_session.empty());
    EXPECT_TRUE(s.equity.empty() && s.years.empty() && s.points.empty());
    ASSERT_EQ(s.notes.size(), 1u);  // the percentage note only
    EXPECT_EQ(s.origins, (std::vector<std::string>{"import"}));
    EXPECT_EQ(s.symbols, (std::vector<std::string>{"EURUSD"}));
    EXPECT_FALSE(s.best.has_value());
}

TEST(Breakdowns, TablesAndNotes) {
    // Friday 2024-01-05 23:30 open, closed Monday; sides BUY, SELL and "buy"; an import trade left
    // unselected.
    const std::int64_t fri2330 = kMon + 4 * kDay + 23 * kHour + 30 * 60'000;
    std::vector<PerformanceTrade> trades{
        pt(1, 10, kMon + 7 * kDay + 10 * kHour, 2.0, 5, "auto", "GBPUSD", "BUY", fri2330),
        pt(2, 10, kMon + 7 * kDay + 11 * kHour, -2.5, 5, "lead", "EURUSD", "SELL"),
        pt(3, -4, kMon + 7 * kDay + 12 * kHour, std::nullopt, 6, "manual", "EURUSD", "buy"),
        pt(4, 3, kMon + 7 * kDay + 13 * kHour, 5.0, 5, "import", "USDJPY"),
        pt(5, 1, kMon + 7 * kDay + 14 * kHour, 4.99, 5, "phone", "EURUSD"),
        pt(6, 1, kMon + 7 * kDay + 15 * kHour, -2.51, 5, "manual", "EURUSD"),
    };
    std::set<std::int64_t> selected{1, 2, 3, 5, 6, 99};
    auto bal = table({{5, entry("A", 1000, "USD", 7200)}, {6, entry("B", 1000, "USD")}});
    auto s = performance_breakdowns(trades, selected, std::nullopt, std::nullopt, bal);

    EXPECT_EQ(s.trades, 5u);
    EXPECT_EQ(s.origins, (std::vector<std::string>{"manual", "lead", "auto", "import"}));
    // by_symbol by net, equal nets keep byte order.
    ASSERT_EQ(s.by_symbol.size(), 2u);
    EXPECT_EQ(s.by_symbol[0].key, "GBPUSD");  // 10
    EXPECT_EQ(s.by_symbol[1].key, "EURUSD");  // 10 - 4 + 1 + 1 = 8
    // by_origin: only table codes with trades, in table order ("phone" and "import" absent).
    std::vector<std::string> origin_keys;
    for (const auto& r : s.by_origin) origin_keys.push_back(r.key);
    EXPECT_EQ(origin_keys, (std::vector<std::string>{"manual", "lead", "auto"}));
    ASSERT_EQ(s.by_side.size(), 2u);
    EXPECT_EQ(s.by_side[0].trades, 3u);  // "buy" is neither
    // Weekday and hour of the open time: trade 1 counts for Friday and 23.
    ASSERT_EQ(s.by_weekday.size(), 7u);
    EXPECT_EQ(s.by_weekday[4].key, "Fri");
    EXPECT_EQ(s.by_weekday[4].trades, 1u);
    EXPECT_EQ(s.by_weekday[1].trades, 0u);
    EXPECT_EQ(s.by_weekday[1].net, 0.0);
    EXPECT_FALSE(s.by_weekday[1].win_rate_pct.has_value());
    ASSERT_EQ(s.by_hour.size(), 24u);
    EXPECT_EQ(s.by_hour[23].trades, 1u);
    // Sessions: account 6 has no offset, so 1 of 5 is unknown and left out.
    ASSERT_EQ(s.by_session.size(), 5u);
    std::uint32_t in_sessions = 0;
    for (const auto& r : s.by_session) in_sessions += r.trades;
    EXPECT_EQ(in_sessions, 4u);
    // Monthly figures go by the close time (Monday 8 January).
    ASSERT_EQ(s.years.size(), 1u);
    EXPECT_EQ(s.years[0].months[0].month, 1);
    // R histogram: -2.5 in "-2.5 to -2", 4.99 in "4.5 to 5", -2.51 below.
    EXPECT_EQ(s.r_histogram[0].count, 1u);
    EXPECT_EQ(s.r_histogram[1].count, 1u);
    EXPECT_EQ(s.r_histogram[10].count, 1u);  // 2.0 in "2 to 2.5"
    EXPECT_EQ(s.r_histogram[15].count, 1u);
    EXPECT_EQ(s.r_histogram[16].count, 0u);
    // Notes: percentage, sessions, R.
    ASSERT_EQ(s.notes.size(), 3u);
    EXPECT_TRUE(s.notes[0].starts_with("Percentages are measured on the accounts' combined"));
    EXPECT_TRUE(s.notes[1].starts_with("Sessions are unknown for 1 of these trades:"));
    EXPECT_EQ(s.notes[2], "R figures use the 4 of 5 trades that had a stop loss.");

    // All offsets unknown: one account, several accounts; the caller's note goes first.
    auto one = performance_breakdowns(trades, selected, std::nullopt, std::nullopt, single(1000));
    EXPECT_TRUE(one.by_session.empty());
    EXPECT_TRUE(one.notes[1].starts_with("Sessions need the broker clock's offset "));
    bal.accounts->at(5).offset_s.reset();
    bal.note = "Currency note";
    auto many = performance_breakdowns(trades, selected, std::nullopt, std::nullopt, bal);
    EXPECT_EQ(many.notes[0], "Currency note");
    EXPECT_TRUE(many.notes[1].starts_with("Sessions are unknown for these trades: their "));
}

TEST(Summary, StreaksBestWorstAndOneWin) {
    auto one = performance_breakdowns({pt(1, 10, kMon)}, {1}, std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(one.win_rate_pct, 100.0);
    EXPECT_FALSE(one.profit_factor.has_value());
    EXPECT_FALSE(one.avg_loss.has_value());
    EXPECT_EQ(one.longest_win_streak, 1u);
    EXPECT_EQ(one.longest_loss_streak, 0u);
    ASSERT_EQ(one.equity.size(), 2u);
    EXPECT_FALSE(one.equity[1].cum_pct.has_value());
    EXPECT_EQ(one.equity[1].cum, 10.0);
    EXPECT_EQ(one.trades_per_week, 1.0);  // a short report counts as one week

    std::vector<PerformanceTrade> t{pt(1, 5, kMon), pt(2, 0, kMon + 1), pt(3, 5, kMon + 2), pt(4, -3, kMon + 3),
                                    pt(5, -3, kMon + 4), pt(6, 5, kMon + 5)};
    auto s = performance_breakdowns(t, ids_of(t), std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(s.longest_win_streak, 2u);
    EXPECT_EQ(s.longest_loss_streak, 2u);
    EXPECT_EQ(s.breakeven, 1u);
    EXPECT_EQ(s.win_rate_pct, 50.0);
    EXPECT_EQ(s.best->id, 6);   // the latest of the equal largest
    EXPECT_EQ(s.worst->id, 4);  // the earliest of the equal smallest
    EXPECT_EQ(s.profit_factor, 2.5);
    EXPECT_EQ(s.avg_loss, -3.0);
    EXPECT_EQ(s.expectancy, 1.5);
    EXPECT_EQ(s.max_drawdown, 6.0);
    EXPECT_EQ(s.recovery_factor, 1.5);
    EXPECT_EQ(s.avg_hold_hours, 1.0);

    // A trade closed at its open time has hours 0 and is left out of the holding time.
    auto zero_hold = pt(1, 1, kMon);
    zero_hold.trade.open_ms = kMon;
    auto z = performance_breakdowns({zero_hold}, {1}, std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(z.points[0].hours, 0.0);
    EXPECT_FALSE(z.avg_hold_hours.has_value());

    auto wr = performance_breakdowns({pt(1, 5, kMon), pt(2, 0, kMon + 1), pt(3, 5, kMon + 2)}, {1, 2, 3},
                                     std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(wr.win_rate_pct, 66.7);
    EXPECT_EQ(wr.longest_win_streak, 2u);
}

TEST(Summary, PercentFiguresEquityAndMonths) {
    // Balance 1000 today; trades +50 then -20 in January and February.
    const std::int64_t jan = 1'704'067'200'000 + 9 * kDay;       // 2024-01-10
    const std::int64_t feb = 1'706'745'600'000 + 9 * kDay;       // 2024-02-10
    std::vector<PerformanceTrade> t{pt(1, 50, jan, 1.0), pt(2, -20, feb, -0.5)};
    auto s = performance_breakdowns(t, {1, 2}, std::nullopt, std::nullopt, single(1000));
    EXPECT_EQ(s.start_balance, 970.0);
    EXPECT_EQ(s.return_pct, 3.09);  // 30 / 970
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_NEAR(*s.points[0].pct, 50.0 / 970 * 100, 1e-12);
    EXPECT_NEAR(*s.points[1].pct, -20.0 / 1020 * 100, 1e-12);
    ASSERT_EQ(s.equity.size(), 3u);
    EXPECT_EQ(s.equity[0], (EquityPoint{jan, 0, 0, 0.0, 0, 0.0}));
    EXPECT_EQ(s.equity[1], (EquityPoint{jan, 50, 1, 5.15, 0, 0.0}));
    EXPECT_EQ(s.equity[2], (EquityPoint{feb, 30, 0.5, 3.09, 20, 1.96}));  // 20 / (970 + 50)
    EXPECT_EQ(s.max_drawdown_pct, 1.96);  // 20 / 1020 = 1.9607...
    EXPECT_EQ(s.max_drawdown_r, 0.5);
    ASSERT_EQ(s.years.size(), 1u);
    ASSERT_EQ(s.years[0].months.size(), 2u);
    EXPECT_EQ(s.years[0].months[0], (MonthRow{1, 1, 50, 5.15, 1}));
    EXPECT_EQ(s.years[0].months[1], (MonthRow{2, 1, -20, -1.96, -0.5}));
    EXPECT_EQ(s.years[0].net, 30.0);
    EXPECT_EQ(s.years[0].pct, 3.09);
    EXPECT_EQ(s.expectancy_pct, round((50.0 / 970 * 100 - 20.0 / 1020 * 100) / 2 * 100) / 100);
}

// The Sharpe walk with one value per calendar day, kept as a list: the reference the streaming
// computation must match.
std::optional<double> sharpe_by_days(const std::vector<TradePoint>& points) {
    std::map<std::int64_t, double> daily;
    for (const auto& p : points) daily[p.close_ms / kDay] += p.net;
    std::vector<double> values;
    for (std::int64_t d = daily.begin()->first; d <= daily.rbegin()->first; ++d) {
        if (auto it = daily.find(d); it != daily.end())
            values.push_back(it->second);
        else if (utc_date_from_ms(d * kDay).iso_weekday <= 5)
            values.push_back(0);
    }
    if (values.size() < 10) return std::nullopt;
    double m = 0;
    for (double v : values) m += v;
    m /= values.size();
    double ss = 0;
    for (double v : values) ss += (v - m) * (v - m);
    const double sd = std::sqrt(ss / (values.size() - 1));
    if (!(sd > 1e-12)) return std::nullopt;
    return std::round(m / sd * std::sqrt(252.0) * 100) / 100;
}

TEST(Summary, SharpeWalk) {
    // Nine weekdays: absent; ten weekdays with equal results: sd 0, absent.
    std::vector<PerformanceTrade> nine, ten;
    for (int d = 0; d < 11; ++d) {
        if (d == 5 || d == 6) continue;  // the weekend
        if (nine.size() < 9) nine.push_back(pt(d + 1, 5, kMon + d * kDay + 10 * kHour));
    }
    auto s9 = performance_breakdowns(nine, ids_of(nine), std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(s9.sharpe_days, 9u);
    EXPECT_FALSE(s9.sharpe.has_value());
    for (int d = 0; d < 14; ++d)
        if (d % 7 < 5) ten.push_back(pt(d + 1, 5, kMon + d * kDay + 10 * kHour));
    auto s10 = performance_breakdowns(ten, ids_of(ten), std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_EQ(s10.sharpe_days, 10u);
    EXPECT_FALSE(s10.sharpe.has_value());

    // Gaps of weekdays, a Saturday trade: the streaming result equals the day-by-day walk.
    std::vector<PerformanceTrade> gaps{pt(1, 10, kMon + 10 * kHour), pt(2, -4, kMon + 5 * kDay + 9 * kHour),
                                       pt(3, 7, kMon + 12 * kDay), pt(4, -2, kMon + 30 * kDay),
                                       pt(5, 3, kMon + 31 * kDay), pt(6, 1, kMon + 45 * kDay)};
    auto sg = performance_breakdowns(gaps, ids_of(gaps), std::nullopt, std::nullopt, single(std::nullopt));
    // 46 days from a Monday hold 34 weekdays; two Saturdays have values.
    EXPECT_EQ(sg.sharpe_days, 36u);
    EXPECT_EQ(sg.sharpe, sharpe_by_days(sg.points));
    ASSERT_TRUE(sg.sharpe.has_value());

    // A far-off close date costs no walk: the count is arithmetic.
    std::vector<PerformanceTrade> far{pt(1, 10, kMon), pt(2, -5, 200'000'000'000'000)};
    auto sf = performance_breakdowns(far, {1, 2}, std::nullopt, std::nullopt, single(std::nullopt));
    EXPECT_GT(sf.sharpe_days, 1'000'000u);
}

TEST(Summary, MixedCurrencyStrip) {
    std::vector<PerformanceTrade> t{pt(1, 50, kMon, 1.0), pt(2, 80, kMon + kDay, 1.0), pt(3, -20, kMon + 2 * kDay),
                                    pt(4, -10, kMon + 3 * kDay, -2.0), pt(5, 5, kMon + 4 * kDay, -2.0)};
    auto bal = table({{5, entry("A", 1000)}});
    bal.note = "Mixed currencies: ...";
    auto s = performance_breakdowns(t, ids_of(t), std::nullopt, std::nullopt, bal);
    EXPECT_TRUE(s.mixed_currency);
    EXPECT_EQ(s.currency, "");
    EXPECT_EQ(s.net, 0.0);
    EXPECT_EQ(s.gross_profit, 0.0);
    EXPECT_EQ(s.max_drawdown, 0.0);
    EXPECT_FALSE(s.profit_factor || s.expectancy || s.avg_win || s.avg_loss || s.start_balance || s.sharpe ||
                 s.recovery_factor);
    EXPECT_EQ(s.expectancy_r, -0.5);  // R stays
    EXPECT_EQ(s.win_rate_pct, 60.0);
    for (const auto& e : s.equity) EXPECT_FALSE(e.cum_pct.has_value() || e.cum != 0);
    for (const auto& r : s.by_symbol) EXPECT_FALSE(r.expectancy.has_value() || r.net != 0);
    EXPECT_EQ(s.best->id, 2);   // the largest R, the latest of equals
    EXPECT_EQ(s.worst->id, 4);  // the smallest R, the earliest of equals
    EXPECT_EQ(s.notes[0], "Mixed currencies: ...");
    ASSERT_EQ(s.notes.size(), 3u);  // no percentage note; the sessions and R notes
    EXPECT_TRUE(s.notes[2].starts_with("R figures use the 4 of 5"));
}

// ---------------------------------------------------------------------------------------------
// Strategy conditions of the trade filter

TEST(StrategyConditions, Cases) {
    records::TradeStrategyLinks index;
    index.pieces = {{101, 1}, {102, 2}, {103, 3}};
    index.entries = {{1, {"captured", 3, std::nullopt}}, {2, {"recovered", std::nullopt, 7}},
                     {3, {"captured", 99, std::nullopt}}};
    index.ref_kinds = {{3, {"rule", "5"}}};
    index.conflicts = {102};
    // 104 has no entry: not recorded.
    auto pass = [&](const StrategyConditions& c, std::int64_t id) {
        return trade_matches_strategy_conditions(c, index, id);
    };
    StrategyConditions none;
    for (auto id : {101, 102, 103, 104}) EXPECT_TRUE(pass(none, id));

    auto with = [](auto set) {
        StrategyConditions c;
        set(c);
        return c;
    };
    auto not_recorded = with([](auto& c) { c.approach_not_recorded = true; });
    EXPECT_TRUE(pass(not_recorded, 104));
    EXPECT_TRUE(pass(not_recorded, 102));  // identity check
    EXPECT_FALSE(pass(not_recorded, 101));

    auto identity = with([](auto& c) { c.attribution = {"identity_check"}; });
    EXPECT_TRUE(pass(identity, 102));
    EXPECT_FALSE(pass(identity, 101));
    auto captured = with([](auto& c) { c.attribution = {"captured"}; });
    EXPECT_TRUE(pass(captured, 101));
    EXPECT_FALSE(pass(captured, 102));

    auto kinds = with([](auto& c) { c.strategy_kinds = {"plan"}; });
    EXPECT_TRUE(pass(kinds, 102));
    EXPECT_FALSE(pass(kinds, 101));
    EXPECT_FALSE(pass(kinds, 104));
    EXPECT_FALSE(pass(with([](auto& c) { c.strategy_kinds = {"rule"}; }), 103));  // unknown reference

    auto keys = with([](auto& c) { c.strategies = {"rule:5", "plan:7"}; });
    EXPECT_TRUE(pass(keys, 101));
    EXPECT_TRUE(pass(keys, 102));
    EXPECT_FALSE(pass(keys, 103));
    EXPECT_FALSE(pass(keys, 104));
    EXPECT_FALSE(pass(with([](auto& c) { c.strategies = {"Rule:5"}; }), 101));  // case-sensitive

    auto versions = with([](auto& c) { c.strategy_versions = {3}; });
    EXPECT_TRUE(pass(versions, 101));
    EXPECT_FALSE(pass(versions, 102));  // a plan has no reference
    EXPECT_FALSE(pass(versions, 104));
}

TEST(PerformanceJson, EveryPartInOrder) {
    PerformanceStats s;
    std::string empty;
    {
        JsonWriter w;
        write_performance_stats(w, s);
        empty = w.take();
    }
    EXPECT_EQ(empty,
              R"({"from_ms":null,"to_ms":null,"currency":"","trades":0,"wins":0,"losses":0,"breakeven":0,"net":0.0,)"
              R"("gross_profit":0.0,"gross_loss":0.0,"start_balance":null,"return_pct":null,"win_rate_pct":null,)"
              R"("profit_factor":null,"expectancy":null,"expectancy_r":null,"expectancy_pct":null,"r_trades":0,)"
              R"("avg_win":null,"avg_loss":null,"avg_win_r":null,"avg_loss_r":null,"avg_win_pct":null,)"
              R"("avg_loss_pct":null,"best":null,"worst":null,"max_drawdown":0.0,"max_drawdown_pct":null,)"
              R"("max_drawdown_r":0.0,"recovery_factor":null,"sharpe":null,"sharpe_days":0,"longest_win_streak":0,)"
              R"("longest_loss_streak":0,"trades_per_week":null,"avg_hold_hours":null,"equity":[],"years":[],)"
              R"("by_symbol":[],"by_origin":[],"by_side":[],"by_weekday":[],"by_hour":[],"by_session":[],)"
              R"("r_histogram":[],"points":[],"symbols":[],"origins":[],"notes":[],"filter_text":[],)"
              R"("mixed_currency":false,"scope":{"all":false,"label":"","detail":"","private_label":"",)"
              R"("includes_legacy":false,"accounts":[]}})");

    s.from_ms = 1;
    s.currency = "USD";
    s.trades = 1;
    s.net = 200;
    s.profit_factor = std::numeric_limits<double>::infinity();
    TradePoint p;
    p.id = 4;
    p.ticket = 9;
    p.symbol = "EURUSD";
    p.side = "BUY";
    p.origin = "app";
    p.lots = 0.5;
    p.net = 200;
    p.r = 2;
    p.playbook = "Flag";
    p.playbook_version = 3;
    s.best = p;
    s.equity = {EquityPoint{5, 200, 2, std::nullopt, 0, 0.0}};
    s.years = {YearRow{2026, {MonthRow{3, 1, 200, std::nullopt, 2}}, 1, 200, 1.5, 2}};
    s.by_side = {BreakdownRow{"BUY", 1, 1, 0, 200, std::nullopt, 100, 200, 2, 1, 2}};
    s.r_histogram = {RBand{"+2R to +3R", 2, 3, 1}};
    s.points = {p};
    s.symbols = {"EURUSD"};
    s.scope.all = true;
    s.scope.label = "All accounts";
    s.scope.accounts = {accounts::ScopeAccount{7, "MT5 7001", "Demo", "USD", false}};
    JsonWriter w;
    write_performance_stats(w, s);
    const std::string point =
        R"({"id":4,"ticket":9,"account_id":0,"symbol":"EURUSD","side":"BUY","origin":"app","lots":0.5,)"
        R"("open_price":0.0,"close_price":0.0,"open_ms":0,"close_ms":0,"hours":0.0,"net":200.0,"pct":null,"r":2.0,)"
        R"("playbook":"Flag","playbook_version":3,"compliance":null,"strategy_name":null,"strategy_kind":null,)"
        R"("strategy_version":null,"attribution":null})";
    EXPECT_EQ(w.str(),
              R"({"from_ms":1,"to_ms":null,"currency":"USD","trades":1,"wins":0,"losses":0,"breakeven":0,"net":200.0,)"
              R"("gross_profit":0.0,"gross_loss":0.0,"start_balance":null,"return_pct":null,"win_rate_pct":null,)"
              R"("profit_factor":null,"expectancy":null,"expectancy_r":null,"expectancy_pct":null,"r_trades":0,)"
              R"("avg_win":null,"avg_loss":null,"avg_win_r":null,"avg_loss_r":null,"avg_win_pct":null,)"
              R"("avg_loss_pct":null,"best":)" + point + R"(,"worst":null,"max_drawdown":0.0,"max_drawdown_pct":null,)"
              R"("max_drawdown_r":0.0,"recovery_factor":null,"sharpe":null,"sharpe_days":0,"longest_win_streak":0,)"
              R"("longest_loss_streak":0,"trades_per_week":null,"avg_hold_hours":null,)"
              R"("equity":[{"t":5,"cum":200.0,"cum_r":2.0,"cum_pct":null,"dd":0.0,"dd_pct":0.0}],)"
              R"("years":[{"year":2026,"months":[{"month":3,"trades":1,"net":200.0,"pct":null,"r":2.0}],"trades":1,)"
              R"("net":200.0,"pct":1.5,"r":2.0}],"by_symbol":[],"by_origin":[],)"
              R"("by_side":[{"key":"BUY","trades":1,"wins":1,"losses":0,"net":200.0,"pct":null,"win_rate_pct":100.0,)"
              R"("expectancy":200.0,"expectancy_r":2.0,"r_trades":1}],"by_weekday":[],"by_hour":[],"by_session":[],)"
              R"("r_histogram":[{"label":"+2R to +3R","lo":2.0,"hi":3.0,"count":1}],"points":[)" + point + R"(],)"
              R"("symbols":["EURUSD"],"origins":[],"notes":[],"filter_text":[],"mixed_currency":false,)"
              R"("scope":{"all":true,"label":"All accounts","detail":"","private_label":"","includes_legacy":false,)"
              R"("accounts":[{"id":7,"label":"MT5 7001","private_label":"Demo","currency":"USD","legacy":false}]}})");
}

}  // namespace
}  // namespace corvane::performance
