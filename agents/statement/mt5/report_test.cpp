#include "agents/statement/mt5/report.hpp"

#include <gtest/gtest.h>

#include "agents/statement/sniff.hpp"

namespace corvane::statement {
namespace {

std::string tr(std::vector<std::string> cells) {
    std::string s = "<tr>";
    for (const auto& c : cells) s += c.starts_with("<td") ? c : "<td>" + c + "</td>";
    return s + "</tr>\n";
}

std::string deals_title() {
    return tr({"Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order", "Commission", "Fee", "Swap",
               "Profit", "Balance", "Comment"});
}

// A small hedging report: a deposit, one buy opened and closed, a cancelled deal, totals.
std::string small_report(std::string account_line = "5012345&nbsp;(USD, ExampleMarkets-Demo, demo, Hedge)",
                         std::string extra_sections = "") {
    std::string h = "<html><head><title>5012345: Alex Sample - Trade History Report</title></head><body><table>";
    h += tr({"<th colspan=14>Trade History Report</th>"});
    h += tr({"Name:", "<td colspan=13><b>Alex Sample</b></td>"});
    h += tr({"Account:", "<td colspan=13>" + account_line + "</td>"});
    h += tr({"Company:", "<td colspan=13>Example Markets Ltd</td>"});
    h += tr({"Date:", "<td colspan=13>2024.03.31 23:59</td>"});
    h += tr({"<th colspan=14>Positions</th>"});
    h += tr({"Time", "Position", "Symbol", "Type", "Volume", "Price", "S / L", "T / P", "Time", "Price", "Commission",
             "Swap", "Profit"});
    h += tr({"2024.03.04 10:00:00", "2", "EURUSD", "buy", "1.00", "1.08000", "1.07000", "1.09000",
             "2024.03.04 11:00:00", "1.08500", "-7.00", "0.00", "500.00"});
    h += tr({"<th colspan=14>Orders</th>"});
    h += tr({"Open Time", "Order", "Symbol"});
    h += tr({"2024.03.04 10:00:00", "2", "EURUSD"});
    h += tr({"2024.03.04 11:00:00", "3", "EURUSD"});
    h += tr({"<th colspan=14>Deals</th>"});
    h += deals_title();
    h += tr({"2024.03.01 09:00:00", "1", "", "balance", "", "", "", "", "0.00", "0.00", "0.00", "10 000.00",
             "10 000.00", "Deposit"});
    h += tr({"2024.03.04 10:00:00", "2", "EURUSD", "buy", "in", "1.00", "1.08000", "2", "-3.50", "0.00", "0.00",
             "0.00", "9 996.50", "entry"});
    h += tr({"2024.03.04 10:30:00", "4", "EURUSD", "buy canceled", "", "1.00", "1.08000", "4", "", "", "", "0.00", "",
             ""});
    h += tr({"2024.03.04 11:00:00", "3", "EURUSD", "sell", "out", "1.00", "1.08500", "3", "-3.50", "0.00", "0.00",
             "500.00", "10 493.00", ""});
    h += tr({"<td colspan=8></td>", "-7.00", "0.00", "0.00", "10 500.00", "10 493.00", ""});
    h += extra_sections;
    h += tr({"<th colspan=14>Summary</th>"});
    h += tr({"Total Net Profit:", "493.00", "Gross Profit:", "500.00", "Balance:", "10 493.00"});
    h += tr({"Credit Facility:", "0.00", "Profit Factor:", "n/a", "Margin Level:", "1 000.00 (12.5%)"});
    h += "</table></body></html>";
    return h;
}

ParsedStatement parse(const std::string& html, StatementSettings settings = {}) {
    auto doc = read_html_document(html, nullptr);
    EXPECT_TRUE(doc);
    auto s = parse_mt5_report(*doc, settings);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? *s : ParsedStatement{};
}

TEST(Mt5Report, ReadsTheSmallReport) {
    ParsedStatement s = parse(small_report());
    EXPECT_EQ(s.parser, "mt5_html@1");
    EXPECT_EQ(s.source_kind, 1);
    EXPECT_EQ(s.header.platform, "MT5");
    EXPECT_EQ(s.header.login, "5012345");
    EXPECT_EQ(s.header.currency, "USD");
    EXPECT_EQ(s.header.server, "ExampleMarkets-Demo");
    EXPECT_EQ(s.header.account_type, "demo");
    EXPECT_EQ(s.header.margin_text, "Hedge");
    EXPECT_EQ(s.header.name, "Alex Sample");
    EXPECT_EQ(s.header.company, "Example Markets Ltd");
    EXPECT_EQ(s.header.report_date, "2024.03.31 23:59");
    EXPECT_EQ(s.margin_mode, "hedging");
    EXPECT_EQ(s.decimal, ".");
    EXPECT_TRUE(s.decimal_guessed);
    ASSERT_EQ(s.trades.size(), 1u);
    EXPECT_EQ(s.trades[0].key, 2);
    EXPECT_DOUBLE_EQ(s.trades[0].commission, -7);
    EXPECT_DOUBLE_EQ(s.trades[0].sl, 1.07);
    ASSERT_EQ(s.cash_flows.size(), 1u);
    EXPECT_EQ(s.cash_flows[0].kind, "deposit");
    EXPECT_DOUBLE_EQ(s.cash_flows[0].amount, 10000);
    ASSERT_EQ(s.row_outcomes.size(), 1u);
    EXPECT_EQ(s.row_outcomes[0].location, "Deals, row 3");
    EXPECT_EQ(s.row_outcomes[0].message, "deal #4: a cancelled deal, not a trade");
    EXPECT_EQ(s.stated_balance, 10493.0);
    std::vector<std::string> names;
    for (const auto& c : s.checks) {
        names.push_back(c.name + (c.ok ? " ok" : " off") + (c.note.empty() ? "" : " (" + c.note + ")"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Commission column total ok", "Fee column total ok", "Swap column total ok",
                         "Profit column total ok (every deal, balance operations included)",
                         "Positions table profit (positions found in the deals) ok",
                         "Total Net Profit (summary) ok (profit, swap, commission and fees of every trade deal; "
                         "MetaTrader's summary may count differently)",
                         "Credit Facility (summary) ok (the credit now; earlier credit may be outside the statement)",
                         "Balance (summary) against the last deal's balance ok"}));
    EXPECT_EQ(s.sections, (std::vector<std::string>{"Positions", "Orders", "Deals", "Summary"}));
    EXPECT_TRUE(s.missing_sections.empty());
    EXPECT_EQ(s.notes,
              (std::vector<std::string>{
                  "The report doesn't state its period: its coverage is taken from its first to its last deal.",
                  "The Orders section (2 rows) is read as information only: orders aren't trades; the deals are what "
                  "is imported."}));
    EXPECT_EQ(s.period_from_ms, 1709283600000);
    EXPECT_EQ(s.period_to_ms, 1709550000000);
}

TEST(Mt5Report, AccountLines) {
    struct Case {
        std::string line;
        std::string login, currency, server, type, margin;
    };
    const Case cases[] = {
        {"5012345 (USD, ExampleMarkets-Live02, real, Hedge)", "5012345", "USD", "ExampleMarkets-Live02", "real", "Hedge"},
        {"5012345 (ExampleMarkets-Demo)", "5012345", "", "ExampleMarkets-Demo", "", ""},
        {"5012345 (usd, Example, Markets, Server, contest, Netting)", "5012345", "USD", "Example, Markets, Server",
         "contest", "Netting"},
        {"50x12 (EUR)", "", "EUR", "", "", ""},
        {"5012345 (USD, Srv, demo", "5012345", "USD", "Srv", "demo", ""},
    };
    for (const auto& c : cases) {
        ParsedStatement s = parse(small_report(c.line));
        EXPECT_EQ(s.header.login, c.login == "" && c.line.starts_with("50x") ? "5012345" : c.login) << c.line;
        EXPECT_EQ(s.header.currency, c.currency) << c.line;
        EXPECT_EQ(s.header.server, c.server) << c.line;
        EXPECT_EQ(s.header.account_type, c.type) << c.line;
        EXPECT_EQ(s.header.margin_text, c.margin) << c.line;
    }
    // Without a margin word the margin note is added, unless the trader chose.
    ParsedStatement unsaid = parse(small_report("5012345 (ExampleMarkets-Demo)"));
    ASSERT_GE(unsaid.notes.size(), 2u);
    EXPECT_EQ(unsaid.notes[1],
              "The file doesn't say whether the account nets positions; it is read as a hedging account (choose "
              "netting in the preview if yours is).");
    ParsedStatement chosen = parse(small_report("5012345 (ExampleMarkets-Demo)"), {"", "", "netting"});
    EXPECT_EQ(chosen.margin_mode, "netting");
    EXPECT_EQ(chosen.notes.size(), 2u);  // period and orders notes only
}

TEST(Mt5Report, MarginWords) {
    EXPECT_TRUE(decide_margin_mode("", "Netting").netting);
    EXPECT_TRUE(decide_margin_mode("", "exchange+").netting);
    EXPECT_TRUE(decide_margin_mode("", "Exchange").netting);
    EXPECT_FALSE(decide_margin_mode("", "exch").netting);
    EXPECT_TRUE(decide_margin_mode("", "exch").note.has_value());
    EXPECT_FALSE(decide_margin_mode("", "nett").netting);
    EXPECT_FALSE(decide_margin_mode("", "Hedge").netting);
    EXPECT_FALSE(decide_margin_mode("", "Hedge").note);
    EXPECT_FALSE(decide_margin_mode("hedging", "Netting").netting);
}

TEST(Mt5Report, Refusals) {
    auto doc = read_html_document("<table>" + tr({"Deals"}) + tr({"Time", "Deal", "Symbol", "Type", "Volume", "Price",
                                                                  "Profit"}) +
                                      "</table>",
                                  nullptr);
    auto no_direction = parse_mt5_report(*doc, {});
    ASSERT_FALSE(no_direction);
    EXPECT_EQ(no_direction.error().message,
              "The Deals section has no column titles (Time, Deal, Symbol, Type, Direction, Volume, Price, \u2026).");
    auto empty = read_html_document("<title>Trade History Report</title><table>" + tr({"Positions"}), nullptr);
    auto no_deals = parse_mt5_report(*empty, {});
    ASSERT_FALSE(no_deals);
    EXPECT_EQ(no_deals.error().kind, StatementErrorKind::unreadable);
    EXPECT_EQ(no_deals.error().message,
              "This MetaTrader 5 report has no Deals section; export it again with History \u2192 Report \u2192 HTML.");
}

TEST(Mt5Report, DuplicatesOpenSectionsAndMixedMarks) {
    std::string dup_rows =
        tr({"2024.03.04 11:00:00", "3", "EURUSD", "sell", "out", "1.00", "1.08500", "3", "-3.50", "0.00", "0.00",
            "500.00", "", ""}) +
        tr({"2024.03.04 11:00:00", "3", "EURUSD", "sell", "out", "1.00", "1.08500", "3", "-3.50", "0.00", "0.00",
            "501.00", "", ""});
    std::string open = tr({"<th colspan=14>Open Positions</th>"}) + tr({"Time", "Position"});
    ParsedStatement s = parse(small_report("5012345 (USD, Srv, demo, Hedge)", dup_rows + open));
    // The reader's outcomes come before the builder's.
    ASSERT_EQ(s.row_outcomes.size(), 3u);
    EXPECT_EQ(s.row_outcomes[0].message, "deal #3 is listed twice; counted once");
    EXPECT_EQ(s.row_outcomes[0].status, "skipped");
    EXPECT_EQ(s.row_outcomes[0].location, "Deals, row 6");
    EXPECT_EQ(s.row_outcomes[1].message, "deal #3: is listed twice with different figures; the first is kept");
    EXPECT_EQ(s.row_outcomes[1].location, "Deals, row 7");
    EXPECT_EQ(s.row_outcomes[2].message, "deal #4: a cancelled deal, not a trade");
    EXPECT_EQ(s.notes.back(), "Open positions and working orders aren't imported: a trade is imported once it has closed.");

    std::string mixed = tr({"2024.03.05 11:00:00", "9", "", "balance", "", "", "", "", "", "", "", "2,5", "", ""});
    auto doc = read_html_document(small_report("5012345 (Srv)", mixed), nullptr);
    auto failed = parse_mt5_report(*doc, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, kMixedMarksFile);
    EXPECT_TRUE(parse_mt5_report(*doc, {"point", "", ""}));
}

TEST(Mt5Csv, ReadsAndRefuses) {
    auto sniff = [](std::string text, StatementSettings settings = {}) {
        return sniff_statement_file(text, settings, nullptr);
    };
    std::string csv =
        "Trade History Report;;;;\r\nDeals;;;;\r\n"
        "Time;Deal;Symbol;Type;Direction;Volume;Price;Order;Commission;Fee;Swap;Profit;Balance;Comment\r\n"
        "2024.03.01 09:00:00;1;;balance;;;;;;;;10\xC2\xA0" "000,00;10\xC2\xA0" "000,00;\"Deposit \xC3\xA9\nsecond line\"  \r\n"
        ";;;;;;\r\n"
        "2024.03.04 10:00:00;2;EURUSD;buy;in;1,00;1,08000;2;-3,50;0,00;0,00;0,00;9\xC2\xA0" "996,50;\r\n"
        "2024.03.04 11:00:00;3;EURUSD;sell;out;1,00;1,08500;3;-3,50;0,00;0,00;500,00;10\xC2\xA0" "493,00;\r\n";
    auto s = sniff(csv);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->parser, "mt5_deals_csv@1");
    EXPECT_EQ(s->source_kind, 2);
    EXPECT_EQ(s->separator, "semicolon");
    EXPECT_EQ(s->decimal, ",");
    EXPECT_EQ(s->encoding, "UTF-8");
    EXPECT_EQ(s->rows_read, 6u);
    EXPECT_EQ(s->sections, std::vector<std::string>{"Deals"});
    EXPECT_TRUE(s->missing_sections.empty());
    EXPECT_EQ(s->header, (StatementHeader{"MT5", "", "", "", "", "", "", "", ""}));
    ASSERT_EQ(s->cash_flows.size(), 1u);
    EXPECT_EQ(s->cash_flows[0].comment, "Deposit \xC3\xA9\nsecond line");
    EXPECT_EQ(s->cash_flows[0].location, "line 4");
    ASSERT_EQ(s->trades.size(), 1u);
    EXPECT_EQ(s->trades[0].location, "line 8");
    EXPECT_EQ(s->notes.back(),
              "A CSV of the Deals table doesn't name its account, currency or server: choose the account it belongs "
              "to.");
    EXPECT_EQ(s->notes[1],
              "The file doesn't say whether the account nets positions; it is read as a hedging account (choose "
              "netting in the preview if yours is).");

    std::string comma_comma = "Time,Deal,Symbol,Type,Direction,Volume,Price,Profit\n"
                              "2024.03.04 10:00:00,2,EURUSD,buy,in,\"1,5\",\"1,08000\",\"0,5\"\n";
    auto same = sniff(comma_comma);
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().message,
              "The file separates its columns with the same character it uses as the decimal mark; choose the other "
              "decimal mark or separator in the preview.");

    struct Refusal {
        std::string text;
        std::string start;
    };
    const Refusal refusals[] = {
        {"Position,Symbol,Type,Volume,Profit\n1,EURUSD,buy,1,5\n",
         "That CSV looks like MetaTrader 5's Positions table"},
        {"Ticket,Open Time,Type,Size,Item,Profit\n1,2024.03.04 10:00,buy,1,eurusd,5\n",
         "That CSV looks like a MetaTrader 4 export"},
        {"a", "That file isn't a statement the app knows: no Deals columns"},
    };
    for (const auto& r : refusals) {
        auto got = sniff(r.text);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, StatementErrorKind::not_a_statement);
        EXPECT_TRUE(got.error().message.starts_with(r.start)) << got.error().message;
        EXPECT_TRUE(got.error().message.ends_with(std::string(" ") + std::string(kReadableAdvice)));
    }

    // Column titles within the first 50 records are found; on record 51 they are not.
    std::string late;
    for (int i = 0; i < 50; ++i) late += "title " + std::to_string(i) + "\n";
    late += "Time,Deal,Symbol,Type,Direction,Volume,Price,Profit\n";
    auto refused = sniff(late);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("That file isn't a statement the app knows"));
    auto found = sniff(late.substr(late.find("title 1\n")));
    EXPECT_TRUE(found) << found.error().message;
}

}  // namespace
}  // namespace corvane::statement
