#include "tools/statement_fixtures/goldens.hpp"

#include "tools/statement_fixtures/statement_fixtures.hpp"

namespace corvane::statement_fixtures {
namespace {

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kMar1 = 1709283600000;  // 2024.03.01 09:00:00
constexpr std::int64_t kMar4 = 1709542800000;  // 2024.03.04 09:00:00

Mt5Deal cash(std::int64_t t, std::int64_t deal, std::string type, double amount, std::string comment) {
    Mt5Deal d;
    d.time_ms = t;
    d.deal = deal;
    d.type = std::move(type);
    d.profit = amount;
    d.comment = std::move(comment);
    return d;
}

Mt5Deal trade(std::int64_t t, std::int64_t deal, std::string symbol, std::string type, std::string direction,
              double volume, double price, std::int64_t order, std::optional<std::int64_t> position,
              double commission, double swap, double profit, std::string comment = "") {
    Mt5Deal d;
    d.time_ms = t;
    d.deal = deal;
    d.symbol = std::move(symbol);
    d.type = std::move(type);
    d.direction = std::move(direction);
    d.volume = volume;
    d.price = price;
    d.order = order;
    d.position = position;
    d.commission = commission;
    d.swap = swap;
    d.profit = profit;
    d.comment = std::move(comment);
    return d;
}

// A hedging account: a deposit, a withdrawal, a credit and a commission charge; one buy opened and
// closed; one sell of 1.0 lots closed in two parts (0.4, then 0.6); a cancelled order.
AccountModel hedging_basic() {
    AccountModel m;
    m.deals = {
        cash(kMar1, 1001, "balance", 5000.00, "Deposit"),
        cash(kMar1 + 5 * kMin, 1002, "credit", 250.00, "Credit in"),
        trade(kMar4, 1003, "EURUSD", "buy", "in", 1.00, 1.08523, 501003, 501003, -3.50, 0, 0, "first idea"),
        trade(kMar4 + 30 * kMin, 1004, "GBPJPY", "sell", "in", 1.00, 191.234, 501004, 501004, -4.00, 0, 0),
        trade(kMar4 + 45 * kMin, 1005, "EURUSD", "buy canceled", "", 0.50, 1.08400, 501005, std::nullopt, 0, 0, 0),
        trade(kMar4 + 60 * kMin, 1006, "EURUSD", "sell", "out", 1.00, 1.08723, 501006, 501003, -3.50, -0.42, 200.00),
        trade(kMar4 + 90 * kMin, 1007, "GBPJPY", "buy", "out", 0.40, 190.934, 501007, 501004, -1.60, 0, 80.12),
        trade(kMar4 + 120 * kMin, 1008, "GBPJPY", "buy", "out", 0.60, 191.534, 501008, 501004, -2.40, -1.10, -120.18),
        cash(kMar4 + 180 * kMin, 1009, "commission", -12.50, "Monthly platform charge"),
        cash(kMar4 + 240 * kMin, 1010, "balance", -1000.00, "Withdrawal"),
    };
    return m;
}

// A netting account: a buy reversed by an in/out deal, and a position closed by another ("out by").
AccountModel netting_inout() {
    AccountModel m;
    m.margin_word = "Netting";
    m.account_type = "real";
    m.server = "ExampleMarkets-Live02";
    m.deals = {
        cash(kMar1, 2001, "balance", 10000.00, "Deposit"),
        trade(kMar4, 2002, "XAUUSD", "buy", "in", 0.10, 2034.15, 502002, 502002, -1.00, 0, 0),
        trade(kMar4 + 20 * kMin, 2003, "XAUUSD", "sell", "in/out", 0.20, 2036.40, 502003, 502002, -1.00, 0, 22.50),
        trade(kMar4 + 40 * kMin, 2004, "XAUUSD", "buy", "out", 0.10, 2035.10, 502004, 502002, -1.00, 0, 13.00),
        trade(kMar4 + 60 * kMin, 2005, "US500.cash", "buy", "in", 1.00, 5120.50, 502005, 502005, 0, 0, 0),
        trade(kMar4 + 90 * kMin, 2006, "US500.cash", "sell", "out by", 1.00, 5131.25, 502006, 502005, 0, -0.35, 10.75),
    };
    return m;
}

// Two buys open on EURUSD, then one sell closes 0.5 lots of the second. Rendered without the
// Position column, only the Positions table (which knows the positions) can tie the close; with
// `known_positions` false the report cannot say which buy it closed.
AccountModel hedging_noposition(bool known_positions) {
    AccountModel m;
    auto pos = [&](std::int64_t p) { return known_positions ? std::optional<std::int64_t>(p) : std::nullopt; };
    m.deals = {
        cash(kMar1, 3001, "balance", 2000.00, "Deposit"),
        trade(kMar4, 3002, "EURUSD", "buy", "in", 1.00, 1.08000, 503002, pos(503002), -3.50, 0, 0),
        trade(kMar4 + 10 * kMin, 3003, "EURUSD", "buy", "in", 0.50, 1.08100, 503003, pos(503003), -1.75, 0, 0),
        trade(kMar4 + 50 * kMin, 3004, "EURUSD", "sell", "out", 0.50, 1.08300, 503004, pos(503003), -1.75, 0,
              100.00),
    };
    return m;
}

// Deals for the CSV files: a deposit with a comment holding "é" and a line break, a trade with
// thousands in its figures.
AccountModel csv_deals() {
    AccountModel m;
    m.deals = {
        cash(kMar1, 4001, "balance", 12500.00, "D\xC3\xA9p\xC3\xB4t\nvia bank"),
        trade(kMar4, 4002, "XAUUSD", "buy", "in", 2.00, 2034.15, 504002, 504002, -7.00, 0, 0),
        trade(kMar4 + 75 * kMin, 4003, "XAUUSD", "sell", "out", 2.00, 2041.65, 504003, 504002, -7.00, -3.20, 1500.00),
    };
    return m;
}

Mt4Row mt4_trade(std::int64_t ticket, std::int64_t open, std::string type, double size, std::string item,
                 double price, std::int64_t close, double close_price, double commission, double swap, double profit,
                 std::string title = "") {
    Mt4Row r;
    r.ticket = ticket;
    r.open_ms = open;
    r.type = std::move(type);
    r.size = size;
    r.item = std::move(item);
    r.price = price;
    r.close_ms = close;
    r.close_price = close_price;
    r.commission = commission;
    r.swap = swap;
    r.profit = profit;
    r.title = std::move(title);
    return r;
}

Mt4Row mt4_cash(std::int64_t ticket, std::int64_t time, std::string type, double amount, std::string comment) {
    Mt4Row r;
    r.ticket = ticket;
    r.open_ms = time;
    r.type = std::move(type);
    r.profit = amount;
    r.comment = std::move(comment);
    return r;
}

// An MT4 account: a deposit, a credit, three trades (one the rest of an order after a partial
// close), a cancelled buy limit, a sell closed before it opened in the file.
AccountModel mt4_detailed() {
    AccountModel m;
    m.login = "7012345";
    m.holder = "Alex Sample";
    m.company = "Example Markets Ltd";
    m.rows = {
        mt4_cash(70001, kMar1, "balance", 3000.00, "D\xC3\xA9p\xC3\xB4t (virement)"),
        mt4_cash(70002, kMar1 + 10 * kMin, "credit", 150.00, "Bonus credit"),
        mt4_trade(70003, kMar4, "buy", 1.00, "EURUSD", 1.08523, kMar4 + 95 * kMin, 1.08723, -7.00, -0.50, 200.00),
        mt4_trade(70004, kMar4 + 30 * kMin, "sell", 0.50, "GBPJPY", 191.234, kMar4 + 200 * kMin, 190.734, -3.50,
                  0, 166.50, "from #40002"),
        mt4_trade(70005, kMar4 + 60 * kMin, "buy limit", 1.00, "EURUSD", 1.07500, kMar4 + 120 * kMin, 1.07500, 0, 0,
                  0, "cancelled"),
        mt4_trade(70006, kMar4 + 300 * kMin, "sell", 0.10, "XAUUSD", 2034.15, kMar4 + 240 * kMin, 2036.15, -0.70,
                  0, -20.00),
    };
    return m;
}

}  // namespace

std::vector<GoldenFile> golden_files() {
    std::vector<GoldenFile> out;
    RenderOptions plain;
    out.push_back({"mt5_hedging_basic.html",
                   "MT5 report, UTF-8: cash operations, a full close, two partial closes, a cancelled deal",
                   render_mt5_html(hedging_basic(), plain)});
    out.push_back({"mt5_netting_inout.html", "MT5 report, UTF-16 LE with BOM, netting: an in/out reversal, out by",
                   encode(render_mt5_html(netting_inout(), plain), Encoding::utf16le_bom)});
    RenderOptions no_column;
    no_column.position_column = false;
    out.push_back({"mt5_hedging_noposition.html",
                   "MT5 report without the Position column: a close tied through the Positions table",
                   render_mt5_html(hedging_noposition(true), no_column)});
    out.push_back({"mt5_hedging_untied.html",
                   "MT5 report without the Position column or Positions rows: the close can't be tied",
                   render_mt5_html(hedging_noposition(false), no_column)});
    RenderOptions semicolon;
    semicolon.separator = ';';
    semicolon.decimal = ',';
    semicolon.grouping = "\xC2\xA0";
    semicolon.title_lines = 2;
    semicolon.crlf = true;
    out.push_back({"mt5_deals_semicolon_comma.csv",
                   "Deals CSV, Windows-1252, CRLF, two title lines, ';' with decimal commas and no-break spaces",
                   encode(render_mt5_csv(csv_deals(), semicolon), Encoding::windows1252)});
    RenderOptions tab;
    tab.separator = '\t';
    tab.grouping = "";
    out.push_back({"mt5_deals_tab_utf16.csv", "Deals CSV, tab-separated UTF-16 LE with BOM",
                   encode(render_mt5_csv(csv_deals(), tab), Encoding::utf16le_bom)});
    RenderOptions comma_comma;
    comma_comma.separator = ',';
    comma_comma.decimal = ',';
    comma_comma.grouping = "";
    out.push_back({"mt5_deals_comma_decimalcomma.csv", "Deals CSV separated by commas with decimal commas: refused",
                   render_mt5_csv(csv_deals(), comma_comma)});
    RenderOptions mt4;
    mt4.minute_times = true;
    out.push_back({"mt4_detailed.html", "MT4 Detailed Statement, Windows-1252, minute times",
                   encode(render_mt4_html(mt4_detailed(), mt4), Encoding::windows1252)});
    RenderOptions mt4_comma = mt4;
    mt4_comma.decimal = ',';
    mt4_comma.grouping = ".";
    out.push_back({"mt4_decimal_comma.html", "MT4 Detailed Statement with decimal commas (detected)",
                   render_mt4_html(mt4_detailed(), mt4_comma)});
    out.push_back({"tester.html", "a Strategy Tester report holding a Deals table: refused", render_tester_report(true)});
    out.push_back({"other.html", "an unrelated page with a table: refused", render_unrelated_page()});
    out.push_back({"positions.csv", "MT5 Positions table as CSV: refused", render_positions_csv()});
    out.push_back({"mt4_export.csv", "an MT4 CSV export: refused", render_mt4_csv()});
    RenderOptions german;
    german.language = "de";
    out.push_back({"localized_de.html", "an MT5 report saved in another terminal language: refused",
                   render_mt5_html(csv_deals(), german)});
    out.push_back({"workbook.xlsx", "a workbook: refused", std::string("PK\x03\x04", 4) + std::string(60, '\0')});
    out.push_back({"report.pdf", "a PDF: refused", "%PDF-1.4\n% an example\n"});
    out.push_back({"empty.bin", "an empty file: refused", ""});
    return out;
}

}  // namespace corvane::statement_fixtures
