#include "agents/statement/mt4/statement.hpp"

#include <gtest/gtest.h>

#include "agents/statement/mt4/layout.hpp"

namespace corvane::statement {
namespace {

std::string tr(std::vector<std::string> cells) {
    std::string s = "<tr>";
    for (const auto& c : cells) s += c.starts_with("<td") ? c : "<td>" + c + "</td>";
    return s + "</tr>\n";
}

const std::vector<std::string> kTitles = {"Ticket",     "Open Time", "Type", "Size", "Item", "Price", "S / L",
                                          "T / P",      "Close Time", "Price", "Commission", "Taxes", "Swap",
                                          "Profit"};

std::string trade(std::string ticket, std::string type, std::string size, std::string item, std::string profit,
                  std::string open = "2024.03.04 10:15", std::string close = "2024.03.04 12:30",
                  std::string title = "") {
    std::string ticket_cell = title.empty() ? ticket : "<td title=\"" + title + "\">" + ticket + "</td>";
    return tr({ticket_cell, open, type, size, item, "1.08000", "0.00000", "", close, "1.08500", "-7.00", "0.00",
               "-0.50", profit});
}

std::string statement(std::string rows, std::string after = "") {
    std::string h =
        "<html><head><title>Statement: 7012345 - Alex Sample</title></head><body>"
        "<div>Example Markets Ltd</div><table>";
    h += tr({"Account: 7012345", "Name: Alex Sample", "Currency: USD", "Leverage: 1:100", "2024 March 31, 23:59"});
    h += tr({"<td colspan=14>Closed Transactions:</td>"});
    h += tr(kTitles);
    h += rows;
    h += after;
    h += "</table></body></html>";
    return h;
}

ParsedStatement parse(const std::string& html, std::string_view decimal = "") {
    auto doc = read_html_document(html, nullptr);
    EXPECT_TRUE(doc);
    auto s = parse_mt4_statement(*doc, decimal);
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? *s : ParsedStatement{};
}

std::vector<std::string> outcomes(const ParsedStatement& s) {
    std::vector<std::string> out;
    for (const auto& o : s.row_outcomes) out.push_back(o.location + " " + o.status + ": " + o.message);
    return out;
}

TEST(Mt4Statement, RowsOfEveryKind) {
    std::string rows;
    rows += tr({"1001", "2024.03.01 09:00", "balance", "<td colspan=10>Deposit</td>", "10 000.00"});  // row 1
    rows += tr({"1002", "2024.03.01 09:05", "credit", "<td colspan=10>Bonus credit</td>", "-200.00"});  // row 2
    rows += trade("1003", "buy", "1.00", "EURUSD", "500.00", "2024.03.04 10:15", "2024.03.04 12:30",
                  "from #40002");                                                                      // row 3
    rows += trade("1004", "Sell", "0.50", "GBPJPY", "-120.00", "2024.03.05 10:00:30", "2024.03.05 09:00:00");  // row 4
    rows += tr({"1005", "2024.03.06 10:00", "buy limit", "1.00", "EURUSD", "1.07", "", "", "2024.03.06 12:00",
                "1.07", "", "", "", "<td>deleted</td>"});                                              // row 5
    rows += tr({"1006", "2024.03.06 10:00", "sell stop", "1.00", "EURUSD", "1.07", "", "", "2024.03.06 12:00",
                "1.07", "", "", "", ""});                                                              // row 6
    rows += tr({"1007", "2024.03.06 11:00", "rebate", "<td colspan=10>rebate</td>", "5.00"});           // row 7
    rows += trade("1003", "buy", "1.00", "EURUSD", "500.00");                                          // row 8
    rows += trade("1003", "buy", "1.00", "EURUSD", "501.00");                                          // row 9
    rows += trade("1008", "buy", "", "EURUSD", "1.00");                                                // row 10
    rows += tr({"1009", "2024.03.06 10:00", "balance", "<td colspan=10>fee</td>", "n/a"});              // row 11
    rows += tr({"No transactions"});                                                                   // row 12
    rows += tr({"<td colspan=10>&nbsp;</td>", "-14.00", "0.00", "-1.00", "10 180.00"});                // row 13
    rows += tr({"odd row", "x"});                                                                      // row 14
    rows += tr({"<td colspan=12></td>", "Closed P/L:", "365.00"});                                     // row 15
    std::string after = tr({"<td colspan=14>Open Trades:</td>"}) +
                        tr({"2001", "2024.03.30 10:00", "buy", "1.00", "EURUSD", "1.08"}) +
                        tr({"<td colspan=4></td>", "Total:", "0.00"}) + tr({"<td colspan=14>Working Orders:</td>"}) +
                        tr({"3001", "2024.03.30 10:00", "buy limit"}) + tr({"<td colspan=14>Summary:</td>"}) +
                        tr({"Deposit/Withdrawal:", "10 000.00", "Credit Facility:", "-200.00"}) +
                        tr({"Closed Trade P/L:", "365.00", "Balance:", "10 165.00"});
    ParsedStatement s = parse(statement(rows, after));

    EXPECT_EQ(s.parser, "mt4_html@1");
    EXPECT_EQ(s.source_kind, 0);
    EXPECT_EQ(s.margin_mode, "");
    EXPECT_EQ(s.separator, "");
    EXPECT_EQ(s.header, (StatementHeader{"MT4", "7012345", "", "USD", "Example Markets Ltd", "Alex Sample", "", "",
                                         "2024 March 31, 23:59"}));
    ASSERT_EQ(s.trades.size(), 2u);
    const auto& buy = s.trades[0];
    EXPECT_EQ(buy.key, 1003);
    EXPECT_FALSE(buy.position_id);
    EXPECT_FALSE(buy.deal_id);
    EXPECT_EQ(buy.from_order, 40002);
    EXPECT_EQ(buy.comment, "from #40002");
    EXPECT_EQ(buy.side, "buy");
    EXPECT_EQ(buy.notes, std::vector<std::string>{"the rest of order #40002 after a partial close"});
    EXPECT_EQ(buy.sl, 0);
    EXPECT_EQ(buy.location, "Closed Transactions, row 3");
    const auto& sell = s.trades[1];
    EXPECT_EQ(sell.side, "sell");
    EXPECT_EQ(sell.symbol, "GBPJPY");
    EXPECT_EQ(sell.notes, std::vector<std::string>{"it closes before it opens in the statement"});
    EXPECT_TRUE(s.times_to_minute);

    ASSERT_EQ(s.cash_flows.size(), 2u);
    EXPECT_EQ(s.cash_flows[0].kind, "deposit");
    EXPECT_EQ(s.cash_flows[0].comment, "Deposit");
    EXPECT_EQ(s.cash_flows[0].deal_id, 1001);
    EXPECT_EQ(s.cash_flows[1].kind, "credit");
    EXPECT_DOUBLE_EQ(s.cash_flows[1].amount, -200);

    EXPECT_EQ(outcomes(s),
              (std::vector<std::string>{
                  "Closed Transactions, row 5 skipped: ticket #1005: a buy limit order deleted before it filled; not a "
                  "trade",
                  "Closed Transactions, row 6 skipped: ticket #1006: a sell stop order not filled before it filled; "
                  "not a trade",
                  "Closed Transactions, row 7 rejected: ticket #1007: the type \"rebate\" isn't a trade, balance or "
                  "credit",
                  "Closed Transactions, row 10 rejected: ticket #1008: the size \"\" isn't a number with a decimal "
                  "point",
                  "Closed Transactions, row 11 rejected: the balance row's amount isn't a number with a decimal point",
                  "Closed Transactions, row 14 rejected: \"odd row x\" isn't a trade, balance or credit row",
                  "Closed Transactions, row 8 skipped: ticket #1003 is listed twice; counted once",
                  "Closed Transactions, row 9 rejected: ticket #1003: is listed twice with different figures; the "
                  "first is kept"}));

    std::vector<std::string> checks;
    for (const auto& c : s.checks) checks.push_back(c.name + (c.ok ? " ok" : " off") + " " + c.note);
    EXPECT_EQ(checks, (std::vector<std::string>{
                          "Commission column total ok ", "Taxes column total ok ", "Swap column total ok ",
                          "Profit column total ok the statement's total includes its balance and credit rows",
                          "Closed P/L ok profit, swap, commission and taxes of the closed trades",
                          "Closed Trade P/L (summary) ok ", "Deposit/Withdrawal (summary) ok ",
                          "Credit Facility (summary) ok the credit now; earlier credit rows may be outside the "
                          "statement"}));
    EXPECT_EQ(s.stated_balance, 10165.0);
    EXPECT_EQ(s.sections, (std::vector<std::string>{"Closed Transactions", "Open Trades", "Working Orders", "Summary"}));
    EXPECT_TRUE(s.missing_sections.empty());
    EXPECT_EQ(s.notes, (std::vector<std::string>{
                           "A Detailed Statement doesn't state its period: its coverage is taken from its first to its "
                           "last row.",
                           "1 open trade isn't imported: a trade is imported once it has closed.",
                           "MetaTrader 4 statements don't name the broker server: confirm the account it belongs to."}));
    EXPECT_EQ(s.period_from_ms, 1709283600000);  // the deposit
}

TEST(Mt4Statement, EmptyTableAndLayoutFailures) {
    ParsedStatement empty = parse(statement(""));
    EXPECT_TRUE(empty.trades.empty());
    EXPECT_FALSE(empty.period_from_ms);
    EXPECT_EQ(empty.missing_sections, std::vector<std::string>{"Summary"});
    EXPECT_EQ(empty.notes.size(), 2u);

    struct Case {
        std::string html;
        std::string message;
    };
    const Case cases[] = {
        {"<table>" + tr({"Closed Transactions (USD):"}) + "</table>",
         "This MetaTrader 4 statement has no \"Closed Transactions\" table."},
        {"<table>" + tr({"CLOSED TRANSACTIONS::"}) + tr({"Ticket", "Open Time"}) + "</table>",
         "The \"Closed Transactions\" table has no column titles (Ticket, Open Time, Type, Size, Item, \u2026)."},
        {"<table>" + tr({"Closed Transactions:"}) +
             tr({"Ticket", "Open Time", "Type", "Size", "Item", "Price", "Close Time", "Profit"}) + "</table>",
         "The \"Closed Transactions\" table has no \"closeprice\" column, so it can't be read."},
        {statement(trade("1", "buy", "1.00", "EURUSD", "1,234.56") + trade("2", "buy", "1.00", "EURUSD", "1.234,56")),
         "The numbers in this statement use both a decimal point and a decimal comma; choose which one in the "
         "preview."},
    };
    for (const auto& c : cases) {
        auto doc = read_html_document(c.html, nullptr);
        auto s = parse_mt4_statement(*doc, "");
        ASSERT_FALSE(s) << c.message;
        EXPECT_EQ(s.error().kind, StatementErrorKind::unreadable);
        EXPECT_EQ(s.error().message, c.message);
    }
    // With a chosen mark the mixed file reads.
    ParsedStatement chosen =
        parse(statement(trade("1", "buy", "1.00", "EURUSD", "1,234.56") + trade("2", "buy", "1.00", "EURUSD", "1.234,56")),
              "comma");
    EXPECT_EQ(chosen.decimal, ",");
    EXPECT_FALSE(chosen.decimal_guessed);
}

TEST(Mt4Layout, HeaderSectionsAndPairs) {
    auto doc = read_html_document(
        "<title>Statement: 765 - J Smith</title><table>" + tr({"Account: abc", "Page 1"}) + tr({"Closed Transactions:"}) +
            tr(kTitles) + tr({"1.5:"}) + tr({"<td colspan=14>Summary:</td>"}) + "</table>",
        nullptr);
    auto L = read_mt4_layout(*doc, "");
    ASSERT_TRUE(L);
    EXPECT_EQ(L->header.login, "");  // "abc" was given, then cleared
    EXPECT_EQ(L->header.report_date, "");
    EXPECT_EQ(L->columns.find("price"), 5u);
    EXPECT_EQ(L->columns.find("closeprice"), 9u);
    EXPECT_EQ(L->sections, (std::vector<std::string>{"Closed Transactions", "Summary"}));
    EXPECT_EQ(L->end_row, 4u);
    EXPECT_EQ(L->decimal_text, "a decimal point");
    EXPECT_TRUE(L->decimal_guessed);

    auto titled = read_html_document(
        "<title>Statement: 765 - J Smith</title><table>" + tr({"Closed Transactions"}) + tr(kTitles) + "</table>",
        nullptr);
    EXPECT_EQ(read_mt4_layout(*titled, "")->header.login, "765");

    std::vector<std::string_view> slots = {"Balance:", "1 000.50", "x:", "word", ":", "5", "Closed P/L:", "", "(3.00)"};
    auto pairs = summary_pairs(slots, '.');
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].label, "Balance");
    EXPECT_DOUBLE_EQ(pairs[0].value, 1000.5);
    EXPECT_EQ(pairs[1].label, "Closed P/L");
    EXPECT_DOUBLE_EQ(pairs[1].value, -3);
}

}  // namespace
}  // namespace corvane::statement
