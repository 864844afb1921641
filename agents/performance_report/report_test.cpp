#include "agents/performance_report/report.hpp"

#include <gtest/gtest.h>

#include <gumbo.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "agents/performance_report/charts.hpp"
#include "agents/performance_report/text.hpp"

namespace corvane::performance_report {
namespace {

using namespace performance;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kMon = 1'704'067'200'000;  // 2024-01-01 00:00 UTC, a Monday

// ---------------------------------------------------------------------------------------------
// Text helpers

TEST(ReportText, FormatSignedAndAmounts) {
    EXPECT_EQ(format_signed(-0.001, 2), "0.00");
    EXPECT_EQ(format_signed(-0.0, 2), "0.00");
    EXPECT_EQ(format_signed(1.5, 2), "+1.50");
    EXPECT_EQ(format_signed(-2, 2), "\u22122.00");
    EXPECT_EQ(format_signed(0.125, 2), "+0.13");
    EXPECT_EQ(format_signed(-0.05, 1), "\u22120.1");
    EXPECT_EQ(format_signed(std::nan(""), 2), "NaN");
    EXPECT_EQ(format_amount(ResultUnit::money("USD"), 12.5), "+12.50 USD");
    EXPECT_EQ(format_amount(ResultUnit::money(""), -3), "\u22123.00");
    EXPECT_EQ(format_amount(ResultUnit::percent(), 1.234), "+1.23%");
    EXPECT_EQ(format_amount(ResultUnit::r(), -0.5), "\u22120.50R");
    EXPECT_EQ(holding_time_text(0.5), "30 min");
    EXPECT_EQ(holding_time_text(5), "5.0 h");
    EXPECT_EQ(holding_time_text(72), "3.0 days");
    EXPECT_EQ(holding_time_text(47.96), "48.0 h");
    EXPECT_EQ(html_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
    EXPECT_EQ(format_date_utc(1'741'000'000'000), "3 Mar 2025");
    EXPECT_EQ(format_date_time_utc(1'741'010'700'000), "2025-03-03 14:05");
    EXPECT_EQ(format_date_utc(INT64_MAX), "");
    // An exclusive end at midnight of 1 April shows 31 March.
    EXPECT_EQ(format_date_utc(1'711'929'600'000 - 1), "31 Mar 2024");
}

TEST(ReportText, StripAndRedact) {
    EXPECT_EQ(strip_number_parenthetical("Balance 10,000 (5,000.00 USD) at start"), "Balance 10,000 at start");
    EXPECT_EQ(strip_number_parenthetical("Balance (in all) was (5 USD)"), "Balance (in all) was (5 USD)");
    EXPECT_EQ(strip_number_parenthetical("Loss (-3.00) here"), "Loss here");
    EXPECT_EQ(strip_number_parenthetical("Empty () here"), "Empty () here");
    EXPECT_EQ(strip_number_parenthetical("Closed) before (5 open"), "Closed) before (5 open");
    EXPECT_EQ(strip_number_parenthetical("no group"), "no group");
    EXPECT_EQ(strip_number_parentheticals("a (words) b (5 USD) c (-1) d"), "a (words) b c d");

    std::vector<accounts::ScopeAccount> accts{{1, "Earlier history (no account)", "Earlier history", "", true},
                                              {5, "Main", "Account 1", "USD", false},
                                              {6, "Main 12345", "Account 2", "USD", false},
                                              {7, "", "Account 3", "", false}};
    EXPECT_EQ(redact_account_labels("Main 12345 and Main differ", accts, false), "Account 2 and Account 1 differ");
    EXPECT_EQ(redact_account_labels("Main 12345 and Main differ", accts, true), "Main 12345 and Main differ");
    EXPECT_EQ(redact_account_labels("Earlier history (no account) stays", accts, false),
              "Earlier history (no account) stays");

    accounts::ReportScope scope;
    scope.detail = "Account: Account: Main";
    scope.private_label = "One account";
    std::string out;
    write_accounts_line(out, scope, true);
    EXPECT_EQ(out, "<p class=\"sub\">Accounts: Main</p>");
    out.clear();
    write_accounts_line(out, scope, false);
    EXPECT_EQ(out, "<p class=\"sub\">Accounts: One account</p>");
    out.clear();
    write_accounts_line(out, accounts::ReportScope{}, false);
    EXPECT_EQ(out, "");
}

// ---------------------------------------------------------------------------------------------
// Charts

TEST(ReportCharts, EquityTwoPoints) {
    std::vector<EquityPoint> pts{{kMon, 0, 0, std::nullopt, 0, std::nullopt},
                                 {kMon + 14 * kHour + 5 * 60'000, 10, 1, std::nullopt, 0, std::nullopt}};
    const auto svg = equity_chart_svg(pts, ResultUnit::money("USD"));
    // lo 0, hi 10, pad 0.6: bottom -0.6, range 11.2; y(0) = 186.04, y(10) = 19.96.
    EXPECT_TRUE(svg.starts_with(
        "<svg viewBox=\"0 0 800 300\" role=\"img\" aria-label=\"Cumulative result in money after each trade, with "
        "the drawdown underneath\"><line class=\"grid\" x1=\"70\" x2=\"788\" y1=\"172.8\" y2=\"172.8\"/><text "
        "x=\"64\" y=\"176.8\" text-anchor=\"end\">+0.80 USD</text>"))
        << svg;
    EXPECT_NE(svg.find("<line class=\"base\" x1=\"70\" x2=\"788\" y1=\"186.0\" y2=\"186.0\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<path class=\"line\" d=\"M70.0,186.0L788.0,20.0\"/>"), std::string::npos);
    EXPECT_NE(svg.find("<text x=\"70\" y=\"214\">1 Jan 2024</text><text x=\"788\" y=\"214\" "
                       "text-anchor=\"end\">1 Jan 2024</text>"),
              std::string::npos);
    // Never below zero: a flat band at y 6 with a zero amount.
    EXPECT_NE(svg.find("<g transform=\"translate(0,220)\"><line class=\"base\" x1=\"70\" x2=\"788\" y1=\"6.0\" "
                       "y2=\"6.0\"/><path class=\"dd\" d=\"M70.0,6.0L70.0,6.0L788.0,6.0L788.0,6.0Z\"/><text x=\"64\" "
                       "y=\"74.0\" text-anchor=\"end\">0.00 USD</text><text x=\"70\" y=\"79\">Drawdown</text></g>"),
              std::string::npos);
    // Only the second point has a hover area.
    EXPECT_TRUE(svg.ends_with("<rect class=\"hit\" x=\"429.0\" y=\"10\" width=\"718.0\" height=\"290\"><title>"
                              "2024-01-01 14:05: +10.00 USD, drawdown 0.00 USD</title></rect></svg>"))
        << svg;

    const auto in_r = equity_chart_svg(pts, ResultUnit::r());
    EXPECT_EQ(in_r.find("translate(0,220)"), std::string::npos);
    EXPECT_EQ(in_r.find(", drawdown"), std::string::npos);
}

TEST(ReportCharts, BarsColumnsScatter) {
    auto zero = bar_chart_svg({{"EURUSD", 0, "t"}}, ResultUnit::r(), "d");
    EXPECT_EQ(zero,
              "<svg viewBox=\"0 0 800 28\" role=\"img\" aria-label=\"d\"><line class=\"base\" x1=\"150.0\" "
              "x2=\"150.0\" y1=\"0\" y2=\"28\"/><g><title>t</title><rect class=\"hit\" x=\"0\" y=\"3.0\" "
              "width=\"800\" height=\"24\"/><text x=\"142\" y=\"17.0\" text-anchor=\"end\">EURUSD</text><rect "
              "class=\"up\" x=\"150.0\" y=\"6.0\" width=\"1.0\" height=\"16\" rx=\"3\"/><text x=\"696\" "
              "y=\"17.0\">0.00R</text></g></svg>");
    auto losses = bar_chart_svg({{"A", -2, "a"}, {"B", -1, "b"}}, ResultUnit::r(), "d");
    EXPECT_NE(losses.find("x1=\"690.0\""), std::string::npos);
    EXPECT_NE(losses.find("<rect class=\"down\" x=\"150.0\" y=\"6.0\" width=\"540.0\""), std::string::npos);
    EXPECT_NE(losses.find("<rect class=\"down\" x=\"420.0\" y=\"30.0\" width=\"270.0\""), std::string::npos);
    auto mixed = bar_chart_svg({{"A", -2, "a"}, {"B", 4, "b"}}, ResultUnit::r(), "d");
    EXPECT_NE(mixed.find("<rect class=\"down\" x=\"285.0\" y=\"6.0\" width=\"135.0\""), std::string::npos);
    EXPECT_NE(mixed.find("<rect class=\"up\" x=\"420.0\" y=\"30.0\" width=\"270.0\""), std::string::npos);

    // 17 unsigned bands: labels under k = 0, 2, 4 … only; a zero value has no bar.
    std::vector<ChartItem> bands;
    for (const auto& b : r_histogram_bands()) bands.push_back({b.label, b.label == "0 to 0.5" ? 2.0 : 0.0, b.label});
    auto cols = column_chart_svg(bands, "How many", false);
    EXPECT_NE(cols.find(">&lt; -2.5</text>"), std::string::npos);
    EXPECT_EQ(cols.find(">-2.5 to -2</text>"), std::string::npos);
    EXPECT_NE(cols.find(">-2 to -1.5</text>"), std::string::npos);
    EXPECT_EQ(std::count(cols.begin(), cols.end(), '\n'), 0);
    std::size_t bars = 0;
    for (auto at = cols.find("class=\"bar\""); at != std::string::npos; at = cols.find("class=\"bar\"", at + 1)) ++bars;
    EXPECT_EQ(bars, 1u);
    EXPECT_EQ(column_chart_svg({}, "none", true),
              "<svg viewBox=\"0 0 800 170\" role=\"img\" aria-label=\"none\"><line class=\"base\" x1=\"0\" "
              "x2=\"800\" y1=\"148.0\" y2=\"148.0\"/></svg>");
    auto signed_cols = column_chart_svg({{"00", -1, "a"}, {"01", 2, "b"}}, "s", true);
    EXPECT_NE(signed_cols.find("<rect class=\"down\" x=\"60.0\" y=\"78.0\" width=\"280.0\" height=\"35.0\""),
              std::string::npos);
    EXPECT_NE(signed_cols.find("<rect class=\"up\" x=\"460.0\" y=\"8.0\" width=\"280.0\" height=\"70.0\""),
              std::string::npos);

    // Trades all under an hour: the axis runs from the decade below the shortest up to 1 h; a trade
    // of 0.005 h sits at the 0.01-hour position.
    TradePoint quick, slow;
    quick.hours = 0.005;
    quick.side = "BUY";
    quick.symbol = "X<";
    slow.hours = 0.5;
    slow.side = "SELL";
    slow.symbol = "Y";
    auto sc = holding_scatter_svg({{&quick, 1.0}, {&slow, -2.0}}, ResultUnit::r());
    EXPECT_NE(sc.find(">1 min</text>"), std::string::npos);
    EXPECT_NE(sc.find(">6 min</text>"), std::string::npos);
    EXPECT_NE(sc.find(">1 h</text>"), std::string::npos);
    EXPECT_EQ(sc.find(">10 h</text>"), std::string::npos);
    EXPECT_NE(sc.find("<circle class=\"dot-up\" cx=\"70.0\""), std::string::npos);
    EXPECT_NE(sc.find("BUY X&lt; "), std::string::npos);
    EXPECT_NE(sc.find("<circle class=\"dot-down\""), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The document

// Walks every element of a parsed document.
void walk(const GumboNode* node, const std::function<void(const GumboElement&)>& fn) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_ELEMENT) {
        fn(node->v.element);
        children = &node->v.element.children;
    } else {
        children = &node->v.document.children;
    }
    for (unsigned i = 0; i < children->length; ++i) walk(static_cast<const GumboNode*>(children->data[i]), fn);
}

struct Parsed {
    std::vector<std::string> tags;
    std::vector<std::string> headings;  // text of h2 elements
    bool script = false;
    bool outside_ref = false;
};

std::string text_of(const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEXT) return n->v.text.text;
    if (n->type != GUMBO_NODE_ELEMENT) return {};
    std::string s;
    for (unsigned i = 0; i < n->v.element.children.length; ++i)
        s += text_of(static_cast<const GumboNode*>(n->v.element.children.data[i]));
    return s;
}

Parsed parse(const std::string& html) {
    Parsed p;
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::function<void(const GumboNode*)> visit = [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT) return;
        const auto& e = node->v.element;
        if (e.tag == GUMBO_TAG_UNKNOWN) {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            p.tags.emplace_back(piece.data, piece.length);
        } else {
            p.tags.emplace_back(gumbo_normalized_tagname(e.tag));
        }
        if (e.tag == GUMBO_TAG_SCRIPT) p.script = true;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            std::string n = a->name;
            if (n == "src" || n == "href" || n == "xlink:href" || n.starts_with("on")) p.outside_ref = true;
        }
        if (e.tag == GUMBO_TAG_H2) p.headings.push_back(text_of(node));
        for (unsigned i = 0; i < e.children.length; ++i) visit(static_cast<const GumboNode*>(e.children.data[i]));
    };
    visit(out->root);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return p;
}

// Statistics from real trades through the statistics code.
PerformanceStats stats_of(const std::vector<PerformanceTrade>& trades, ScopeBalances balances) {
    std::set<std::int64_t> ids;
    for (const auto& t : trades) ids.insert(t.trade.id);
    return performance_breakdowns(trades, ids, std::nullopt, std::nullopt, balances);
}

PerformanceTrade trade(std::int64_t id, std::string symbol, double net, std::optional<double> r, std::int64_t close_ms,
                       std::int64_t held_ms, std::int64_t account = 5) {
    PerformanceTrade p;
    p.trade.id = id;
    p.trade.ticket = id;
    p.trade.account_id = account;
    p.trade.symbol = std::move(symbol);
    p.trade.side = "SELL";
    p.trade.profit = net;
    p.trade.close_ms = close_ms;
    p.trade.open_ms = close_ms - held_ms;
    p.trade.r = r;
    p.origin = "manual";
    return p;
}

TEST(Report, NoTradesNoPeriod) {
    PerformanceStats s;
    s.r_histogram = r_histogram_bands();
    s.by_weekday.resize(7);
    const auto html = performance_report_html(s, ReportOptions{"   ", false, false}, std::nullopt, "3 Mar 2025");
    EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><meta "
                                 "name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Trading "
                                 "performance</title><style>\n*{box-sizing:border-box}\n"));
    EXPECT_NE(html.find("</style></head><body><main><header><h1>Trading performance</h1><p class=\"sub\">No trades "
                        "\u00b7 0 closed trades \u00b7 results in R</p><p class=\"sub\">Generated 3 Mar 2025 from the "
                        "account's closed trades. Times are the broker's clock.</p></header>"),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"muted\">Not enough trades for a curve.</p>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Result by symbol (R)</h2><p class=\"muted\">Nothing to show.</p>"), std::string::npos);
    EXPECT_NE(html.find("<table><thead><tr><th>Day</th><th>Trades</th><th>Win rate</th><th>Per trade "
                        "(R)</th></tr></thead><tbody></tbody></table>"),
              std::string::npos);
    EXPECT_NE(html.find("<h2>Holding time against result (R)</h2><p class=\"muted\">Nothing to show.</p>"),
              std::string::npos);
    EXPECT_TRUE(html.ends_with("<footer>Past results don't guarantee future results. Generated by Orrelby "
                               "Corvane.</footer></main></body></html>\n"));
    EXPECT_NE(html.find("<div class=\"tile\"><div class=\"l\">Win rate</div><div class=\"v \">\u2013</div></div>"),
              std::string::npos);
    EXPECT_NE(html.find("<div class=\"l\">Profit factor</div><div class=\"v \">\u2013</div>"), std::string::npos);
    auto p = parse(html);
    EXPECT_FALSE(p.script);
    EXPECT_FALSE(p.outside_ref);
    EXPECT_EQ(p.headings, (std::vector<std::string>{"Summary", "Equity curve and drawdown (R)", "Result by symbol (R)",
                                                    "By weekday (opened)",
                                                    "Result per trade by hour opened (broker time, R)",
                                                    "Holding time against result (R)"}));

    // Money shown with no trades: the unit is money; a period without trades is written.
    s.currency = "USD";
    s.from_ms = kMon;
    s.to_ms = kMon + 31LL * 24 * kHour;
    const auto with_money = performance_report_html(s, ReportOptions{"T", true, true}, std::nullopt, "g");
    EXPECT_NE(with_money.find("1 Jan 2024 \u2013 31 Jan 2024 \u00b7 0 closed trades \u00b7 results in money"),
              std::string::npos);
}

TEST(Report, OneTradeAndHiddenMoneyAndAccounts) {
    auto s = stats_of({trade(1, "DAX", 50, 1.5, kMon + 10 * kHour, kHour / 2)}, [] {
        ScopeBalances b;
        b.balance = 1000;
        b.currency = "USD";
        return b;
    }());
    s.scope.detail = "Account: Main 12345";
    s.scope.private_label = "One account";
    s.scope.accounts = {{6, "Main 12345", "Account 2", "USD", false}};
    s.filter_text = {"Filtered by account Main 12345"};
    s.notes.push_back("Main 12345 was seen (5,000.00 USD) today (words) and (7 USD)");
    accounts::AccountInfo info{"12345", "Broker & Co", "Srv", "USD", 1050.0, 0};

    const auto shown = performance_report_html(s, ReportOptions{"Q1", true, true}, info, "g");
    EXPECT_NE(shown.find("<p class=\"sub\">1 Jan 2024 \u2013 1 Jan 2024 \u00b7 1 closed trade \u00b7 results in "
                         "money</p><p class=\"sub\">Account 12345 \u00b7 Broker &amp; Co (Srv)</p><p "
                         "class=\"sub\">Accounts: Main 12345</p><p class=\"sub\">Filtered: Filtered by account Main "
                         "12345</p>"),
              std::string::npos);
    EXPECT_NE(shown.find("<div class=\"l\">Net result</div><div class=\"v pos\">+50.00 USD</div>"), std::string::npos);
    EXPECT_NE(shown.find("<div class=\"l\">Profit factor</div><div class=\"v \">no losses</div>"), std::string::npos);
    EXPECT_NE(shown.find("<div class=\"l\">Best trade</div><div class=\"v pos\">+50.00 USD (DAX)</div>"),
              std::string::npos);
    EXPECT_NE(shown.find("<div class=\"l\">Average holding time</div><div class=\"v \">30 min</div>"),
              std::string::npos);
    EXPECT_NE(shown.find("1000.00 USD"), std::string::npos);

    const auto hidden = performance_report_html(s, ReportOptions{"Q1", false, false}, info, "g");
    EXPECT_NE(hidden.find("results in % of balance"), std::string::npos);
    EXPECT_EQ(hidden.find("12345"), std::string::npos);
    EXPECT_EQ(hidden.find("Broker"), std::string::npos);
    EXPECT_EQ(hidden.find("USD"), std::string::npos) << hidden.substr(hidden.find("USD") - 300, 400);
    EXPECT_EQ(hidden.find("Net result"), std::string::npos);
    EXPECT_NE(hidden.find("<p class=\"sub\">Accounts: One account</p><p class=\"sub\">Filtered: Filtered by account "
                          "Account 2</p>"),
              std::string::npos);
    EXPECT_NE(hidden.find("<li>Account 2 was seen today (words) and</li>"), std::string::npos);
    EXPECT_NE(hidden.find("<li>Percentages are measured on a balance rebuilt from these trades, backwards from "
                          "today&#39;s balance. MetaTrader"),
              std::string::npos)
        << hidden.substr(hidden.find("How these"));
}

TEST(Report, StatementsNoteLosesItsAmountWhenMoneyIsHidden) {
    ScopeBalances b;
    b.currency = "EUR";
    b.accounts = std::map<std::int64_t, AccountBalance>{};
    AccountBalance a;
    a.balance = 2000;
    a.currency = "EUR";
    a.label = "Imported";
    a.from_statement = true;
    (*b.accounts)[7] = a;
    auto s = stats_of({trade(1, "DAX", 20, std::nullopt, kMon, kHour, 7)}, b);
    const auto html = performance_report_html(s, ReportOptions{"", false, true}, std::nullopt, "g");
    EXPECT_NE(html.find("<li>Percentages are measured on a balance reconstructed from imported statements: now, "
                        "rebuilt with"),
              std::string::npos);
    EXPECT_EQ(html.find("2000"), std::string::npos);
    const auto shown = performance_report_html(s, ReportOptions{"", true, true}, std::nullopt, "g");
    EXPECT_NE(shown.find("imported statements: 2000.00 EUR now, rebuilt"), std::string::npos);
}

TEST(Report, MixedCurrenciesBehaveAsHiddenMoney) {
    ScopeBalances b;
    b.note = "Mixed currencies (2 kinds): nothing is converted.";
    auto s = stats_of({trade(1, "A", 5, 1.0, kMon, kHour), trade(2, "B", -5, -1.0, kMon + kHour, kHour)}, b);
    const auto html = performance_report_html(s, ReportOptions{"", true, true}, std::nullopt, "g");
    EXPECT_NE(html.find("results in R"), std::string::npos);
    EXPECT_EQ(html.find("Net result"), std::string::npos);
    EXPECT_EQ(html.find(">Max drawdown<"), std::string::npos);
    EXPECT_NE(html.find("<li>Mixed currencies: nothing is converted.</li>"), std::string::npos);
}

TEST(Report, EveryDataTextEscapedAndEverySection) {
    // Gains and losses over two months with R, offsets known, hostile texts everywhere.
    std::vector<PerformanceTrade> trades;
    const char* symbols[] = {"EUR<USD", "GBP&\"JPY'", "<script>alert(1)</script>"};
    for (int i = 0; i < 30; ++i)
        trades.push_back(trade(i + 1, symbols[i % 3], (i % 4 == 0) ? -12.5 : 7.25, (i % 5 == 0) ? std::nullopt
                                                                                      : std::optional<double>(i % 7 - 2.5),
                               kMon + i * 40 * kHour, (i + 1) * 20 * 60'000));
    ScopeBalances b;
    b.accounts = std::map<std::int64_t, AccountBalance>{};
    AccountBalance a;
    a.balance = 5000;
    a.currency = "U<S>D";
    a.label = "Acc \"<b>\"";
    a.offset_s = 7200;
    (*b.accounts)[5] = a;
    b.currency = "U<S>D";
    auto s = stats_of(trades, b);
    s.scope.detail = "Account: Acc \"<b>\"";
    s.scope.accounts = {{5, "Acc \"<b>\"", "Account 1", "U<S>D", false}};
    s.filter_text = {"Symbol <is> \"x\" & 'y'"};
    s.notes.push_back("A note with <tags> & \"quotes\"");
    accounts::AccountInfo info{"<acct>", "<broker>", "<srv>", "", std::nullopt, 0};
    for (bool money : {true, false}) {
        const auto html = performance_report_html(s, ReportOptions{"<My & \"report\">", money, true}, info, "<now>");
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_EQ(html.find("<b>"), std::string::npos);
        EXPECT_EQ(html.find("<tags>"), std::string::npos);
        EXPECT_EQ(html.find("<acct>"), std::string::npos);
        EXPECT_EQ(html.find("<now>"), std::string::npos);
        EXPECT_EQ(html.find("U<S>D"), std::string::npos);
        EXPECT_NE(html.find("<title>&lt;My &amp; &quot;report&quot;&gt;</title>"), std::string::npos);
        EXPECT_NE(html.find("<h1>&lt;My &amp; &quot;report&quot;&gt;</h1>"), std::string::npos);
        auto p = parse(html);
        EXPECT_FALSE(p.script);
        EXPECT_FALSE(p.outside_ref);
        const std::string unit = money ? "money" : "% of balance";
        EXPECT_EQ(p.headings, (std::vector<std::string>{
                                  "Summary", "Equity curve and drawdown (" + unit + ")", "Monthly results (" + unit + ")",
                                  "Result by symbol (" + unit + ")", "By weekday (opened)", "By session (opened, UTC)",
                                  "Result per trade by hour opened (broker time, " + unit + ")",
                                  "R-multiple distribution (24 trades with a stop)",
                                  "Holding time against result (" + unit + ")", "How these figures were made"}))
            << money;
        EXPECT_EQ(std::count(p.tags.begin(), p.tags.end(), "svg"), 5);
        EXPECT_EQ(std::count(p.tags.begin(), p.tags.end(), "circle"), 30);
    }
}

}  // namespace
}  // namespace corvane::performance_report

namespace corvane::performance_report {
namespace {

// The sample the browser check renders: 200 trades over four months with gains, losses, R and known
// offsets, through the statistics code. Written only when CORVANE_REPORT_SAMPLE names a file.
TEST(ReportSample, WritesTheBrowserSample) {
    const char* path = std::getenv("CORVANE_REPORT_SAMPLE");
    if (!path || !*path) GTEST_SKIP() << "CORVANE_REPORT_SAMPLE is not set";
    std::vector<performance::PerformanceTrade> trades;
    const char* symbols[] = {"EURUSD", "GBPUSD", "XAUUSD", "US30 <cash>", "DAX&40"};
    for (int i = 0; i < 200; ++i) {
        performance::PerformanceTrade p;
        p.trade.id = i + 1;
        p.trade.ticket = 7000 + i;
        p.trade.account_id = i % 3 == 0 ? 6 : 5;
        p.trade.symbol = symbols[i % 5];
        p.trade.side = i % 2 ? "BUY" : "SELL";
        p.trade.profit = ((i * 37) % 23 - 9) * 4.5;
        p.trade.swap = -0.4;
        p.trade.close_ms = kMon + i * 13 * kHour;
        p.trade.open_ms = p.trade.close_ms - (i % 17 + 1) * 25 * 60'000;
        if (i % 6) p.trade.r = ((i * 11) % 15 - 5) * 0.5;
        p.origin = i % 4 ? "manual" : "rules";
        trades.push_back(std::move(p));
    }
    performance::ScopeBalances b;
    b.currency = "USD";
    b.accounts = std::map<std::int64_t, performance::AccountBalance>{};
    for (std::int64_t id : {5, 6}) {
        performance::AccountBalance a;
        a.balance = 10'000;
        a.currency = "USD";
        a.label = id == 5 ? "Main \"live\"" : "Prop <2>";
        a.offset_s = 7200;
        (*b.accounts)[id] = a;
    }
    b.now_ms = kMon + 200 * 13 * kHour;
    auto s = stats_of(trades, b);
    s.scope.detail = "All accounts: Main \"live\" and Prop <2>";
    s.scope.private_label = "All accounts (2)";
    s.filter_text = {"Side: BUY & SELL"};
    for (bool money : {true, false}) {
        const auto html = performance_report_html(s, ReportOptions{"Sample <report>", money, money}, std::nullopt,
                                                  "17 Dec 2026");
        const std::string file = std::string(path) + (money ? "" : ".private.html");
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        ASSERT_EQ(std::fwrite(html.data(), 1, html.size(), f), html.size());
        std::fclose(f);
    }
}

}  // namespace
}  // namespace corvane::performance_report
