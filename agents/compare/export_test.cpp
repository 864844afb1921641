#include "agents/compare/export.hpp"

#include <gtest/gtest.h>

namespace corvane::compare {
namespace {

constexpr std::int64_t kMar1_2025 = 1740787200000;   // 2025-03-01 00:00 UTC
constexpr std::int64_t kApr1_2025 = 1743465600000;   // 2025-04-01 00:00 UTC

TEST(CompareExport, PeriodLabels) {
    EXPECT_EQ(period_label(kMar1_2025, kApr1_2025), "1 Mar 2025 \u2013 31 Mar 2025");
    EXPECT_EQ(period_label(kMar1_2025, std::nullopt), "From 1 Mar 2025");
    EXPECT_EQ(period_label(std::nullopt, kApr1_2025), "Until 31 Mar 2025");
    EXPECT_EQ(period_label(std::nullopt, std::nullopt), "All time");
}

TEST(CompareExport, FileNames) {
    struct Case {
        std::string title, out;
    };
    for (const auto& c : std::vector<Case>{
             {"EURUSD \u2013 London, Q1!", "eurusd-london-q1-comparison-20250301-1405"},
             {"?!  \u2013 ...", "trading-comparison-20250301-1405"},
             {"", "trading-comparison-20250301-1405"},
             {"Caf\u00e9 Setups", "caf-setups-comparison-20250301-1405"},
             {std::string(60, 'A'), std::string(40, 'a') + "-comparison-20250301-1405"},
         })
        EXPECT_EQ(export_file_name(c.title, "comparison", "20250301-1405"), c.out) << c.title;
    EXPECT_EQ(export_file_name("Week 9", "performance", "x"), "week-9-performance-x");
}

CellOutcome outcome(std::uint32_t wins, std::uint32_t losses, std::uint32_t even, double net) {
    CellOutcome o;
    o.trades = wins + losses + even;
    o.wins = wins;
    o.losses = losses;
    o.breakeven = even;
    o.net = net;
    if (o.trades) o.win_rate_pct = 100.0 * wins / o.trades;
    return o;
}

CompareCell cell(std::optional<std::string> row, std::optional<std::string> col, CellOutcome o) {
    CompareCell c;
    c.row = std::move(row);
    c.col = std::move(col);
    c.trades = o.trades;
    c.outcome = o;
    c.empty = o.trades == 0;
    return c;
}

TEST(CompareExport, CsvLines) {
    CompareResult r;
    r.rows = {{"sym:=SUM(A1)", "=SUM(A1)", false, false},
              {"tag:1", "+1, \"big\"", false, true},
              {"tag:2", "-x", false, false},
              {"tag:3", "@a", false, false},
              {"tag:4", "\tTab", false, false},
              {"missing", "Not set", true, false}};
    auto won = outcome(2, 1, 0, 12.34);
    won.profit_factor = 2.5;
    won.avg_r = 0.33;
    won.trades_with_r = 2;
    CompareCell a = cell("sym:=SUM(A1)", std::nullopt, won);
    a.r_coverage_pct = 66.7;
    a.small = true;
    CompareCell none = cell("tag:1", std::nullopt, outcome(0, 0, 0, 0));
    CompareCell total = cell(std::nullopt, std::nullopt, won);

    std::string out = compare_csv_header(true);
    compare_csv_row(out, r, true, a, "cell");
    compare_csv_row(out, r, true, none, "cell");
    compare_csv_row(out, r, true, cell("gone", std::nullopt, outcome(0, 0, 1, 0)), "cell");
    compare_csv_row(out, r, true, cell("tag:2", std::nullopt, outcome(0, 1, 0, -1)), "cell");
    compare_csv_row(out, r, true, cell("tag:3", std::nullopt, outcome(0, 1, 0, -1)), "cell");
    compare_csv_row(out, r, true, cell("tag:4", std::nullopt, outcome(0, 1, 0, -1)), "cell");
    compare_csv_row(out, r, true, total, "total");
    EXPECT_EQ(out,
              "row,column,kind,trades,wins,losses,breakeven,win_rate_pct,avg_r,trades_with_r,r_coverage_pct,"
              "profit_factor,small_sample,net\n"
              "'=SUM(A1),,cell,3,2,1,0,66.66666666666667,0.33,2,66.7,2.5,yes,12.34\n"
              "\"'+1, \"\"big\"\" (archived)\",,cell,0,0,0,0,,,0,,,no,\n"
              "All,,cell,1,0,0,1,0,,0,,,no,0.00\n"
              "'-x,,cell,1,0,1,0,0,,0,,,no,-1.00\n"
              "'@a,,cell,1,0,1,0,0,,0,,,no,-1.00\n"
              "'\tTab,,cell,1,0,1,0,0,,0,,,no,-1.00\n"
              "All,,total,3,2,1,0,66.66666666666667,0.33,2,,2.5,no,12.34\n");

    // With a column dimension and without money: the column label (archived, missing, "All").
    r.def.col = Dim{DimKind::Direction, 0};
    r.cols = {{"d:BUY", "Buy", false, false}, {"d:SELL", "Sell", false, true}};
    std::string two = compare_csv_header(false);
    compare_csv_row(two, r, false, cell("tag:2", "d:SELL", outcome(1, 0, 0, 5)), "cell");
    compare_csv_row(two, r, false, cell("tag:2", std::nullopt, outcome(1, 0, 0, 5)), "row_total");
    compare_csv_row(two, r, false, cell(std::nullopt, "d:BUY", outcome(1, 0, 0, 5)), "column_total");
    EXPECT_EQ(two,
              "row,column,kind,trades,wins,losses,breakeven,win_rate_pct,avg_r,trades_with_r,r_coverage_pct,"
              "profit_factor,small_sample\n"
              "'-x,Sell (archived),cell,1,1,0,0,100,,0,,,no\n"
              "'-x,All,row_total,1,1,0,0,100,,0,,,no\n"
              "All,Buy,column_total,1,1,0,0,100,,0,,,no\n");
}

TEST(CompareExport, HtmlCells) {
    auto mixed = outcome(2, 1, 0, -3.5);
    mixed.profit_factor = 0.42;
    mixed.avg_r = -0.25;
    CompareCell c = cell("k", std::nullopt, mixed);
    c.r_coverage_pct = 66.7;
    c.small = true;
    const std::string sub = "n = 3 \u00b7 \u26a0 small sample";
    auto td = [](std::string cls, std::string text, std::string sub_line) {
        return "<td class=\"" + cls + "\">" + text + "<div class=\"muted\" style=\"font-size:11px\">" + sub_line +
               "</div></td>";
    };
    EXPECT_EQ(compare_cell_html(c, CompareMetric::Net, "USD"), td("neg", "\u22123.50 USD", sub));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::Net, ""), td("neg", "\u22123.50", sub));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::Net, "<b>"), td("neg", "\u22123.50 &lt;b&gt;", sub));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::Trades, "USD"), td("", "3", sub));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::WinRate, "USD"), td("", "66.7%", sub));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::AvgR, "USD"),
              td("neg", "\u22120.25R", "n = 3 \u00b7 R on 66.7% \u00b7 \u26a0 small sample"));
    EXPECT_EQ(compare_cell_html(c, CompareMetric::ProfitFactor, "USD"), td("", "0.42", sub));

    // Missing figures of a cell with trades.
    CompareCell even = cell("k", std::nullopt, outcome(0, 0, 2, 0));
    EXPECT_EQ(compare_cell_html(even, CompareMetric::ProfitFactor, ""), td("", "no wins or losses", "n = 2"));
    EXPECT_EQ(compare_cell_html(even, CompareMetric::AvgR, ""), td("", "no R", "n = 2"));
    EXPECT_EQ(compare_cell_html(even, CompareMetric::Net, ""), td("", "0.00", "n = 2"));
    CompareCell wins = cell("k", std::nullopt, outcome(2, 0, 0, 4));
    wins.outcome.win_rate_pct.reset();
    EXPECT_EQ(compare_cell_html(wins, CompareMetric::ProfitFactor, ""), td("", "no losses", "n = 2"));
    EXPECT_EQ(compare_cell_html(wins, CompareMetric::WinRate, ""), td("", "no wins or losses", "n = 2"));
    EXPECT_EQ(compare_cell_html(wins, CompareMetric::Net, "EUR"), td("pos", "+4.00 EUR", "n = 2"));
    wins.value_note = "mixed currencies";
    EXPECT_EQ(compare_cell_html(wins, CompareMetric::ProfitFactor, ""), td("", "mixed currencies", "n = 2"));

    // An empty cell: muted, no sub-line.
    CompareCell empty = cell("k", std::nullopt, outcome(0, 0, 0, 0));
    for (auto m : {CompareMetric::Net, CompareMetric::WinRate, CompareMetric::AvgR, CompareMetric::ProfitFactor})
        EXPECT_EQ(compare_cell_html(empty, m, "USD"), "<td class=\"muted\">no trades</td>");
    EXPECT_EQ(compare_cell_html(empty, CompareMetric::Trades, "USD"), "<td class=\"muted\">0</td>");
}

}  // namespace
}  // namespace corvane::compare
