#include "tools/statement_fixtures/statement_fixtures.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <random>

#include <fmt/format.h>

namespace corvane::statement_fixtures {
namespace {

constexpr std::int64_t kStart = 1709283600000;  // 2024.03.01 09:00:00
constexpr std::int64_t kOrderOffset = 500'000;

double cents(double v) { return std::round(v * 100.0) / 100.0; }

std::string number(double v, int decimals, const RenderOptions& o, bool group = true) {
    bool negative = v < 0 && std::fabs(v) >= 0.5 * std::pow(10.0, -decimals);
    std::string digits = fmt::format("{:.{}f}", std::fabs(v), decimals);
    std::string int_part = digits.substr(0, digits.find('.'));
    std::string frac = decimals > 0 ? digits.substr(digits.find('.') + 1) : "";
    std::string grouped;
    if (group && !o.grouping.empty()) {
        for (std::size_t i = 0; i < int_part.size(); ++i) {
            if (i > 0 && (int_part.size() - i) % 3 == 0) grouped += o.grouping;
            grouped += int_part[i];
        }
    } else {
        grouped = int_part;
    }
    std::string body = frac.empty() ? grouped : grouped + o.decimal + frac;
    if (!negative) return body;
    switch (o.negative) {
        case Negative::minus: return "-" + body;
        case Negative::unicode_minus: return "\xE2\x88\x92" + body;
        case Negative::brackets: return "(" + body + ")";
    }
    return "-" + body;
}

std::string money(double v, const RenderOptions& o) { return number(v, 2, o); }
std::string vol(double v, const RenderOptions& o) { return number(v, 2, o, false); }

int price_digits(std::string_view symbol) {
    if (symbol.starts_with("XAU") || symbol.starts_with("US500")) return 2;
    if (symbol.find("JPY") != std::string_view::npos) return 3;
    return 5;
}

std::string time_text(std::int64_t ms, bool minute) {
    std::int64_t secs = ms / 1000;
    std::int64_t days = secs / 86400, rem = secs % 86400;
    // civil from days
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    if (minute) return fmt::format("{}.{:02}.{:02} {:02}:{:02}", y, m, d, rem / 3600, rem % 3600 / 60);
    return fmt::format("{}.{:02}.{:02} {:02}:{:02}:{:02}", y, m, d, rem / 3600, rem % 3600 / 60, rem % 60);
}

std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

struct Html {
    const RenderOptions& o;
    std::string out;
    std::string tag(std::string_view t) const {
        if (!o.upper_tags) return std::string(t);
        std::string u(t);
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    }
    void nl() { out += o.crlf ? "\r\n" : "\n"; }
    void row(const std::vector<std::string>& cells, std::string_view cell_tag = "td") {
        out += "<" + tag("tr") + ">";
        for (const auto& c : cells) {
            if (c.starts_with("<")) out += c;  // a cell written whole
            else out += "<" + tag(cell_tag) + ">" + escape(c) + "</" + tag(cell_tag) + ">";
        }
        out += "</" + tag("tr") + ">";
        nl();
    }
    std::string span(int n, std::string_view text, std::string_view attrs = "") const {
        return fmt::format("<{} colspan={}{}>{}</{}>", tag("td"), n, attrs, text.empty() ? "&nbsp;" : escape(text),
                           tag("td"));
    }
    void title_row(std::string_view title, int span_n) {
        out += "<" + tag("tr") + ">" + fmt::format("<{} colspan={}><b>{}</b></{}>", tag("th"), span_n, escape(title),
                                                   tag("th")) +
               "</" + tag("tr") + ">";
        nl();
    }
};

struct RunningPosition {
    std::string symbol, type;
    std::int64_t open_ms = 0;
    double volume = 0, price = 0, commission = 0, swap = 0, profit = 0, closed = 0;
    std::int64_t close_ms = 0;
    double close_price = 0;
};

// The positions of an MT5 model, by number, as the Positions table states them.
std::map<std::int64_t, RunningPosition> positions_of(const AccountModel& m) {
    std::map<std::int64_t, RunningPosition> out;
    for (const auto& d : m.deals) {
        if (!d.position || (d.type != "buy" && d.type != "sell")) continue;
        auto& p = out[*d.position];
        if (d.direction == "in") {
            if (p.symbol.empty()) {
                p.symbol = d.symbol;
                p.type = d.type;
                p.open_ms = d.time_ms;
                p.price = d.price;
            }
            p.volume += d.volume;
            p.commission += d.commission;
        } else {
            p.closed += d.volume;
            p.commission += d.commission;
            p.swap += d.swap;
            p.profit += d.profit;
            p.close_ms = d.time_ms;
            p.close_price = d.price;
        }
    }
    return out;
}

bool is_trade(const Mt5Deal& d) { return d.type == "buy" || d.type == "sell"; }

}  // namespace

std::string render_mt5_html(const AccountModel& m, const RenderOptions& o) {
    const bool de = o.language == "de";
    Html h{o, {}};
    h.out += "<!DOCTYPE html>";
    h.nl();
    h.out += "<html><head><title>" + escape(m.login) + ": " + escape(m.holder) +
             (de ? " - Handelshistorie</title>" : " - Trade History Report</title>");
    h.out += "<style>td { font: 8pt Tahoma } /* <td> in a style block */</style>";
    h.out += "<script>var x = '</td><td>';</script></head><body>";
    h.nl();
    h.out += "<" + h.tag("table") + " cellspacing=1 cellpadding=3 border=0>";
    h.nl();
    const int width = o.position_column ? 15 : 14;
    h.title_row(de ? "Handelshistorie" : "Trade History Report", width);
    h.row({de ? "Name:" : "Name:", h.span(width - 1, m.holder)});
    std::string account = m.login + "&nbsp;(" + escape(m.currency) + ", " + escape(m.server) + ", " +
                          escape(m.account_type) + (m.margin_word.empty() ? "" : ", " + escape(m.margin_word)) + ")";
    h.row({de ? "Konto:" : "Account:", fmt::format("<{} colspan={}><b>{}</b></{}>", h.tag("td"), width - 1, account,
                                                   h.tag("td"))});
    h.row({de ? "Firma:" : "Company:", h.span(width - 1, m.company)});
    h.row({de ? "Datum:" : "Date:", h.span(width - 1, m.report_date)});
    h.out += "<!-- <tr><td>Deals</td></tr> a commented-out row -->";
    h.nl();

    auto positions = positions_of(m);
    if (o.positions_table) {
        h.title_row(de ? "Positionen" : "Positions", width);
        h.row({"Time", "Position", "Symbol", "Type", "Volume", "Price", "S / L", "T / P", "Time", "Price",
               "Commission", "Swap", "Profit"});
        for (const auto& [position, p] : positions) {
            if (p.closed + 1e-9 < p.volume || p.close_ms == 0) continue;  // still open: not in this table
            int digits = price_digits(p.symbol);
            h.row({time_text(p.open_ms, o.minute_times), std::to_string(position), p.symbol, p.type,
                   vol(p.volume, o), number(p.price, digits, o), "", "",
                   time_text(p.close_ms, o.minute_times), number(p.close_price, digits, o), money(p.commission, o),
                   money(p.swap, o), money(p.profit, o)});
        }
    }
    h.title_row(de ? "Orders" : "Orders", width);
    h.row({"Open Time", "Order", "Symbol", "Type", "Volume", "Price", "S / L", "T / P", "Time", "State", "Comment"});
    for (const auto& d : m.deals) {
        if (!is_trade(d)) continue;
        h.row({time_text(d.time_ms, o.minute_times), std::to_string(d.order), d.symbol, d.type,
               vol(d.volume, o), "market", "", "", time_text(d.time_ms, o.minute_times), "filled", ""});
    }

    h.title_row(de ? "Abschl\xC3\xBCsse" : "Deals", width);
    std::vector<std::string> titles = {"Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order"};
    if (o.position_column) titles.push_back("Position");
    for (auto t : {"Commission", "Fee", "Swap", "Profit", "Balance", "Comment"}) titles.push_back(t);
    if (de) titles = {"Zeit", "Abschluss", "Symbol", "Typ", "Richtung", "Volumen", "Preis", "Order", "Kommission",
                      "Geb\xC3\xBChr", "Swap", "Gewinn", "Kontostand", "Kommentar"};
    h.row(titles);
    double balance = 0, commission = 0, fee = 0, swap = 0, profit = 0;
    for (const auto& d : m.deals) {
        bool cancelled = d.type.ends_with("canceled") || d.type.ends_with("cancelled");
        if (!cancelled) balance += d.profit + d.commission + d.fee + d.swap;
        commission += d.commission;
        fee += d.fee;
        swap += d.swap;
        profit += d.profit;
        int digits = price_digits(d.symbol);
        std::vector<std::string> cells = {time_text(d.time_ms, o.minute_times), std::to_string(d.deal), d.symbol,
                                          d.type, d.direction,
                                          is_trade(d) || d.volume ? vol(d.volume, o) : "",
                                          is_trade(d) ? number(d.price, digits, o) : "",
                                          d.order ? std::to_string(d.order) : ""};
        if (o.position_column) cells.push_back(d.position ? std::to_string(*d.position) : "");
        for (auto s : {money(d.commission, o), money(d.fee, o), money(d.swap, o), money(d.profit, o),
                       cancelled ? std::string() : money(balance, o), d.comment})
            cells.push_back(s);
        h.row(cells);
    }
    if (o.totals_row) {
        h.row({h.span(o.position_column ? 9 : 8, ""), money(commission, o), money(fee, o), money(swap, o),
               money(profit + o.totals_profit_offset, o), money(balance, o), ""});
    }
    h.title_row(de ? "Offene Positionen" : "Open Positions", width);
    h.row({"Time", "Position", "Symbol", "Type", "Volume", "Price", "S / L", "T / P", "Market Price", "Swap",
           "Profit"});
    h.row({h.span(width, "No transactions")});
    if (o.summary) {
        double net = 0, credit = 0;
        for (const auto& d : m.deals) {
            if (is_trade(d)) net += d.profit + d.swap + d.commission + d.fee;
            if (d.type == "credit") credit += d.profit;
        }
        h.title_row(de ? "Zusammenfassung" : "Summary", width);
        h.row({"Balance:", money(balance, o), "Credit Facility:", money(credit, o), "Floating P/L:", money(0, o)});
        h.row({"Equity:", money(balance, o), "Margin Level:", money(1000, o) + " (12.5%)", "Margin:", money(0, o)});
        h.title_row(de ? "Ergebnisse" : "Results", width);
        h.row({"Total Net Profit:", money(net, o), "Gross Profit:", money(std::max(net, 0.0), o), "Profit Factor:",
               "n/a"});
    }
    h.out += "</" + h.tag("table") + "></body></html>";
    h.nl();
    return h.out;
}

std::string render_mt5_csv(const AccountModel& m, const RenderOptions& o) {
    const std::string sep(1, o.separator);
    const std::string eol = o.crlf ? "\r\n" : "\n";
    auto field = [&](const std::string& v) {
        if (v.find(o.separator) != std::string::npos || v.find('"') != std::string::npos ||
            v.find('\n') != std::string::npos) {
            std::string q = "\"";
            for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
            return q + "\"";
        }
        return v;
    };
    std::string out;
    if (o.title_lines >= 1) out += "Trade History Report" + sep + sep + sep + eol;
    if (o.title_lines >= 2) out += "Deals" + sep + sep + sep + eol;
    std::vector<std::string> titles = {"Time", "Deal", "Symbol", "Type", "Direction", "Volume", "Price", "Order",
                                       "Position", "Commission", "Fee", "Swap", "Profit", "Balance", "Comment"};
    for (std::size_t i = 0; i < titles.size(); ++i) out += (i ? sep : "") + titles[i];
    out += eol;
    double balance = 0, commission = 0, fee = 0, swap = 0, profit = 0;
    for (const auto& d : m.deals) {
        bool cancelled = d.type.ends_with("canceled") || d.type.ends_with("cancelled");
        if (!cancelled) balance += d.profit + d.commission + d.fee + d.swap;
        commission += d.commission;
        fee += d.fee;
        swap += d.swap;
        profit += d.profit;
        int digits = price_digits(d.symbol);
        std::vector<std::string> cells = {time_text(d.time_ms, o.minute_times),
                                          std::to_string(d.deal),
                                          d.symbol,
                                          d.type,
                                          d.direction,
                                          is_trade(d) ? vol(d.volume, o) : "",
                                          is_trade(d) ? number(d.price, digits, o) : "",
                                          d.order ? std::to_string(d.order) : "",
                                          d.position ? std::to_string(*d.position) : "",
                                          money(d.commission, o),
                                          money(d.fee, o),
                                          money(d.swap, o),
                                          money(d.profit, o),
                                          cancelled ? std::string() : money(balance, o),
                                          d.comment};
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? sep : "") + field(cells[i]);
        out += eol;
        out += sep + sep + sep + eol;  // a line of separators only, as spreadsheets leave them
    }
    if (o.totals_row) {
        std::vector<std::string> cells(titles.size());
        cells[9] = money(commission, o);
        cells[10] = money(fee, o);
        cells[11] = money(swap, o);
        cells[12] = money(profit + o.totals_profit_offset, o);
        cells[13] = money(balance, o);
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? sep : "") + field(cells[i]);
        out += eol;
    }
    return out;
}

std::string render_mt4_html(const AccountModel& m, const RenderOptions& o) {
    Html h{o, {}};
    h.out += "<html><head><title>Statement: " + escape(m.login) + " - " + escape(m.holder) + "</title></head><body>";
    h.nl();
    h.out += "<div align=center><div style=\"font: 20pt Times New Roman\"><b>" + escape(m.company) + "</b></div>";
    h.nl();
    h.out += "<" + h.tag("table") + " width=820 cellspacing=1 cellpadding=3 border=0>";
    h.nl();
    h.row({h.span(2, "Account: " + m.login), h.span(5, "Name: " + m.holder), h.span(2, "Currency: " + m.currency),
           h.span(2, "Leverage: 1:100"), h.span(3, "2024 March 31, 23:59")});
    h.row({h.span(14, "Closed Transactions:")});
    h.row({"Ticket", "Open Time", "Type", "Size", "Item", "Price", "S / L", "T / P", "Close Time", "Price",
           "Commission", "Taxes", "Swap", "Profit"});
    double commission = 0, taxes = 0, swap = 0, profit = 0, cash = 0, net = 0, deposits = 0, credit = 0;
    for (const auto& r : m.rows) {
        std::string ticket_cell = r.title.empty() ? std::to_string(r.ticket)
                                                  : fmt::format("<{} title=\"{}\">{}</{}>", h.tag("td"), escape(r.title),
                                                                r.ticket, h.tag("td"));
        if (r.type == "balance" || r.type == "credit") {
            h.row({ticket_cell, time_text(r.open_ms, o.minute_times), r.type, h.span(10, r.comment), money(r.profit, o)});
            cash += r.profit;
            if (r.type == "credit") credit += r.profit;
            else deposits += r.profit;
            continue;
        }
        int digits = price_digits(r.item);
        bool pending = r.type != "buy" && r.type != "sell";
        h.row({ticket_cell, time_text(r.open_ms, o.minute_times), r.type, vol(r.size, o), r.item,
               number(r.price, digits, o), r.sl ? number(r.sl, digits, o) : number(0, digits, o),
               r.tp ? number(r.tp, digits, o) : number(0, digits, o), time_text(r.close_ms, o.minute_times),
               number(r.close_price, digits, o), pending ? "" : money(r.commission, o),
               pending ? "" : money(r.taxes, o), pending ? "" : money(r.swap, o),
               pending ? r.title : money(r.profit, o)});
        if (pending) continue;
        commission += r.commission;
        taxes += r.taxes;
        swap += r.swap;
        profit += r.profit;
        net += r.profit + r.swap + r.commission + r.taxes;
    }
    if (o.totals_row)
        h.row({h.span(10, ""), money(commission, o), money(taxes, o), money(swap, o),
               money(profit + o.totals_profit_offset, o)});
    h.row({h.span(12, "Closed P/L:"), h.span(2, money(net, o))});
    h.row({h.span(14, "Open Trades:")});
    h.row({h.span(14, "No transactions")});
    h.row({h.span(14, "Working Orders:")});
    h.row({h.span(14, "No transactions")});
    if (o.summary) {
        h.row({h.span(14, "Summary:")});
        h.row({h.span(3, "Deposit/Withdrawal:"), h.span(2, money(deposits, o)), h.span(3, "Credit Facility:"),
               h.span(2, money(credit, o))});
        h.row({h.span(3, "Closed Trade P/L:"), h.span(2, money(net, o)), h.span(3, "Balance:"),
               h.span(2, money(cash + net, o))});
    }
    h.out += "</" + h.tag("table") + "></div></body></html>";
    h.nl();
    return h.out;
}

std::string render_tester_report(bool with_deals_title) {
    std::string s =
        "<html><head><title>Strategy Tester: Example Expert</title></head><body><table>"
        "<tr><td colspan=13>Strategy Tester Report</td></tr><tr><td>Expert:</td><td>Example Expert</td></tr>";
    if (with_deals_title) {
        s += "<tr><th colspan=13>Deals</th></tr><tr><td>Time</td><td>Deal</td><td>Symbol</td><td>Type</td>"
             "<td>Direction</td><td>Volume</td><td>Price</td><td>Order</td><td>Commission</td><td>Swap</td>"
             "<td>Profit</td><td>Balance</td><td>Comment</td></tr>"
             "<tr><td>2024.03.04 10:00:00</td><td>2</td><td>EURUSD</td><td>buy</td><td>in</td><td>1.00</td>"
             "<td>1.08000</td><td>2</td><td>0.00</td><td>0.00</td><td>0.00</td><td>10 000.00</td><td></td></tr>";
    }
    return s + "</table></body></html>\n";
}

std::string render_unrelated_page() {
    return "<html><head><title>Example price list</title></head><body><h1>Prices</h1><table>"
           "<tr><th>Item</th><th>Price</th></tr><tr><td>Tea</td><td>2.50</td></tr></table></body></html>\n";
}

std::string render_mt4_csv() {
    return "Ticket,Open Time,Type,Size,Item,Price,S / L,T / P,Close Time,Price,Commission,Taxes,Swap,Profit\n"
           "70001,2024.03.04 10:15,buy,1.00,eurusd,1.08000,0.00000,0.00000,2024.03.04 12:30,1.08500,-7.00,0.00,0.00,"
           "500.00\n";
}

std::string render_positions_csv() {
    return "Time,Position,Symbol,Type,Volume,Price,S / L,T / P,Time,Price,Commission,Swap,Profit\n"
           "2024.03.04 10:00:00,2,EURUSD,buy,1.00,1.08000,,,2024.03.04 11:00:00,1.08500,-7.00,0.00,500.00\n";
}

std::string_view encoding_name(Encoding e) {
    switch (e) {
        case Encoding::utf8: return "UTF-8";
        case Encoding::utf8_bom: return "UTF-8 (with BOM)";
        case Encoding::utf16le_bom:
        case Encoding::utf16le: return "UTF-16 LE";
        case Encoding::utf16be_bom:
        case Encoding::utf16be: return "UTF-16 BE";
        case Encoding::windows1252: return "Windows-1252";
    }
    return "UTF-8";
}

namespace {

std::vector<char32_t> scalars(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string encode(std::string_view utf8, Encoding e) {
    std::string out;
    if (e == Encoding::utf8) return std::string(utf8);
    if (e == Encoding::utf8_bom) return "\xEF\xBB\xBF" + std::string(utf8);
    if (e == Encoding::windows1252) {
        for (char32_t c : scalars(utf8)) {
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
                out.push_back(static_cast<char>(c));
                continue;
            }
            char byte = '?';
            for (int k = 0; k < 32; ++k)
                if (kHigh[k] == c) byte = static_cast<char>(0x80 + k);
            out.push_back(byte);
        }
        return out;
    }
    const bool le = e == Encoding::utf16le_bom || e == Encoding::utf16le;
    auto unit = [&](char16_t u) {
        char a = static_cast<char>(u & 0xFF), b = static_cast<char>(u >> 8);
        out.push_back(le ? a : b);
        out.push_back(le ? b : a);
    };
    if (e == Encoding::utf16le_bom || e == Encoding::utf16be_bom) unit(0xFEFF);
    for (char32_t c : scalars(utf8)) {
        if (c >= 0x10000) {
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
    }
    return out;
}

void inject(AccountModel& m, Injection injection) {
    auto first_close = std::find_if(m.deals.begin(), m.deals.end(),
                                    [](const Mt5Deal& d) { return is_trade(d) && d.direction == "out"; });
    if (first_close == m.deals.end()) return;
    switch (injection) {
        case Injection::duplicate_deal: m.deals.insert(first_close + 1, *first_close); break;
        case Injection::close_before_period: {
            auto opening = std::find_if(m.deals.begin(), m.deals.end(), [&](const Mt5Deal& d) {
                return d.direction == "in" && d.position == first_close->position;
            });
            if (opening != m.deals.end()) m.deals.erase(opening);
            break;
        }
        case Injection::inout_reversal:
            first_close->direction = "in/out";
            first_close->volume *= 2;
            break;
        case Injection::over_close: first_close->volume += 0.2; break;
        case Injection::same_side_close: first_close->type = first_close->type == "buy" ? "sell" : "buy"; break;
        case Injection::deal_equals_position: {
            // Split the first close in two; the first part takes the number of a later position.
            std::int64_t later = 0;
            for (const auto& d : m.deals)
                if (d.position && *d.position != *first_close->position && d.time_ms > first_close->time_ms)
                    later = std::max(later, *d.position);
            if (!later) return;
            Mt5Deal part = *first_close;
            part.deal = later;
            part.volume = cents(first_close->volume / 2);
            part.profit = cents(first_close->profit / 2);
            part.time_ms -= 1000;
            first_close->volume = cents(first_close->volume - part.volume);
            first_close->profit = cents(first_close->profit - part.profit);
            m.deals.insert(first_close, part);
            break;
        }
    }
}

AccountModel random_mt5_model(std::uint64_t seed, int positions) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* symbols[] = {"EURUSD", "GBPJPY", "XAUUSD", "US500.cash", "EURUSD.m"};
    AccountModel m;
    std::int64_t t = kStart;
    std::int64_t next = 1000;
    m.deals.push_back(Mt5Deal{t, next++, "", "balance", "", 0, 0, 0, std::nullopt, 0, 0, 0, 10000.0, "Deposit"});
    struct Open {
        std::int64_t position;
        std::string symbol, type;
        double volume;
        double price;
        int closes;
    };
    std::vector<Open> open;
    int opened = 0;
    while (opened < positions || !open.empty()) {
        t += pick(1, 240) * 60'000 + pick(0, 59) * 1000;
        bool open_one = opened < positions && (open.empty() || pick(0, 2) > 0);
        if (open_one) {
            const char* sym = symbols[pick(0, 4)];
            int digits = price_digits(sym);
            double price = std::round((digits == 5 ? 1.08 : digits == 3 ? 191.2 : 2034.1) * std::pow(10, digits) +
                                      pick(-500, 500)) /
                           std::pow(10, digits);
            // Orders (and so positions) are numbered apart from deals, as the terminal numbers them.
            const std::int64_t order = next + kOrderOffset;
            Mt5Deal d{t, next, sym, pick(0, 1) ? "buy" : "sell", "in", pick(1, 20) / 10.0, price, order,
                      order, -cents(pick(0, 700) / 100.0), 0, 0, 0, ""};
            if (pick(0, 4) == 0) d.comment = "entry \xC3\xA9t\xC3\xA9 #" + std::to_string(next);
            open.push_back(Open{order, sym, d.type, d.volume, price, pick(1, 4) == 1 ? 2 : 1});
            m.deals.push_back(d);
            ++next;
            ++opened;
        } else {
            std::size_t k = static_cast<std::size_t>(pick(0, static_cast<int>(open.size()) - 1));
            Open& p = open[k];
            double volume = p.closes == 2 ? cents(std::max(0.01, std::floor(p.volume * 50) / 100)) : p.volume;
            if (volume >= p.volume) volume = p.volume;
            int digits = price_digits(p.symbol);
            Mt5Deal d{t, next, p.symbol, p.type == "buy" ? "sell" : "buy", "out", volume,
                      p.price + pick(-300, 300) / std::pow(10, digits), next + kOrderOffset, p.position,
                      -cents(pick(0, 700) / 100.0), pick(0, 5) == 0 ? -0.5 : 0, -cents(pick(0, 300) / 100.0),
                      cents(pick(-50000, 50000) / 100.0), ""};
            m.deals.push_back(d);
            ++next;
            p.volume = cents(p.volume - volume);
            p.closes = 1;
            if (p.volume <= 0.000001) open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
        }
        if (pick(0, 20) == 0) {
            t += 60'000;
            bool credit = pick(0, 1);
            m.deals.push_back(Mt5Deal{t, next++, "", credit ? "credit" : "balance", "", 0, 0, 0, std::nullopt, 0, 0,
                                      0, credit ? 100.0 : -cents(pick(1, 50000) / 100.0),
                                      credit ? "Credit" : "Withdrawal"});
        }
    }
    return m;
}

AccountModel random_mt4_model(std::uint64_t seed, int trades) {
    std::mt19937_64 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* symbols[] = {"EURUSD", "GBPJPY", "XAUUSD", "US500.cash", "EURUSD.m"};
    AccountModel m;
    m.login = "7012345";
    m.server = "ExampleMarkets-Live02";
    std::int64_t t = kStart;
    std::int64_t ticket = 70000;
    m.rows.push_back(Mt4Row{ticket++, t, "balance", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 10000.0, "", "Deposit"});
    for (int i = 0; i < trades; ++i) {
        t += pick(1, 600) * 60'000;
        const char* sym = symbols[pick(0, 4)];
        int digits = price_digits(sym);
        double price = std::round((digits == 5 ? 1.08 : digits == 3 ? 191.2 : 2034.1) * std::pow(10, digits) +
                                  pick(-500, 500)) /
                       std::pow(10, digits);
        Mt4Row r{ticket++, t, pick(0, 1) ? "buy" : "sell", pick(1, 30) / 10.0, sym, price, 0, 0,
                 t + pick(1, 300) * 60'000, price + pick(-300, 300) / std::pow(10, digits), -cents(pick(0, 700) / 100.0),
                 0, -cents(pick(0, 300) / 100.0), cents(pick(-50000, 50000) / 100.0), "", ""};
        if (pick(0, 5) == 0) r.title = "from #" + std::to_string(40000 + i);
        m.rows.push_back(r);
        if (pick(0, 10) == 0) {
            m.rows.push_back(Mt4Row{ticket++, t, "buy limit", 1.0, sym, price, 0, 0, t + 60'000, price, 0, 0, 0, 0,
                                    "cancelled", ""});
        }
        if (pick(0, 15) == 0) {
            m.rows.push_back(Mt4Row{ticket++, t + 1000, "credit", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 100.0, "", "Credit in"});
        }
    }
    return m;
}

std::vector<ExpectedTrade> expected_mt5_trades(const AccountModel& m) {
    struct Pos {
        double opened = 0, remaining = 0, commission = 0, fee = 0;
        std::int64_t open_ms = 0;
        std::vector<const Mt5Deal*> closes;
    };
    std::map<std::int64_t, Pos> positions;
    for (const auto& d : m.deals) {
        if (!is_trade(d) || !d.position) continue;
        Pos& p = positions[*d.position];
        if (d.direction == "in") {
            if (p.opened == 0) p.open_ms = d.time_ms;
            p.opened += d.volume;
            p.remaining += d.volume;
            p.commission += d.commission;
            p.fee += d.fee;
        } else {
            p.remaining -= d.volume;
            p.closes.push_back(&d);
        }
    }
    std::vector<ExpectedTrade> out;
    for (const auto& [number, p] : positions) {
        for (std::size_t k = 0; k < p.closes.size(); ++k) {
            const Mt5Deal& d = *p.closes[k];
            bool final_close = p.remaining <= 0.000001 && k + 1 == p.closes.size();
            double share = d.volume / p.opened;
            std::string symbol = d.symbol;  // MT5 symbols are read in upper case
            for (auto& c : symbol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out.push_back(ExpectedTrade{final_close ? number : d.deal, symbol, d.type == "sell" ? "BUY" : "SELL",
                                        cents(d.volume), cents(d.profit), cents(d.swap),
                                        cents(d.commission + p.commission * share), cents(d.fee + p.fee * share),
                                        p.open_ms, d.time_ms});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const ExpectedTrade& a, const ExpectedTrade& b) {
        return a.close_ms < b.close_ms;
    });
    return out;
}

std::vector<ExpectedTrade> expected_mt4_trades(const AccountModel& m) {
    std::vector<ExpectedTrade> out;
    for (const auto& r : m.rows) {
        if (r.type != "buy" && r.type != "sell") continue;
        out.push_back(ExpectedTrade{r.ticket, r.item, r.type, cents(r.size), cents(r.profit), cents(r.swap),
                                    cents(r.commission), cents(r.taxes), r.open_ms, r.close_ms});
    }
    return out;
}

std::vector<ExpectedCash> expected_mt5_cash(const AccountModel& m) {
    std::vector<ExpectedCash> out;
    for (const auto& d : m.deals) {
        if (d.type == "balance") out.push_back({d.profit >= 0 ? "deposit" : "withdrawal", d.deal, d.profit});
        else if (d.type == "credit") out.push_back({"credit", d.deal, d.profit});
    }
    return out;
}

std::vector<ExpectedCash> expected_mt4_cash(const AccountModel& m) {
    std::vector<ExpectedCash> out;
    for (const auto& r : m.rows) {
        if (r.type == "balance") out.push_back({r.profit >= 0 ? "deposit" : "withdrawal", r.ticket, r.profit});
        else if (r.type == "credit") out.push_back({"credit", r.ticket, r.profit});
    }
    return out;
}

}  // namespace corvane::statement_fixtures
