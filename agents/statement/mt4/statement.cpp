#include "agents/statement/mt4/statement.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/statement/mt4/layout.hpp"
#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

std::string joined_cells(const HtmlRow& row) {
    std::string out;
    for (std::size_t c = 0; c < row.size(); ++c) {
        std::string_view t = trim_cell(row.text(c));
        if (t.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out.append(t);
    }
    return out;
}

std::optional<std::int64_t> from_order_of(std::string_view comment) {
    std::string lower = text::to_lower_ascii(comment);
    std::size_t at = lower.find("from #");
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = at + 6, end = start;
    while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
    if (end == start) return std::nullopt;
    return parse_whole_i64(std::string_view(lower).substr(start, end - start));
}

struct Totals {
    double commission = 0, taxes = 0, swap = 0, profit = 0;
};

}  // namespace

StatementResult<ParsedStatement> parse_mt4_statement(const HtmlDocument& doc, std::string_view decimal_choice) {
    auto layout = read_mt4_layout(doc, decimal_choice);
    if (!layout) return std::unexpected(layout.error());
    const Mt4Layout& L = *layout;
    const ColumnMap& cols = L.columns;
    const char mark = L.decimal;

    ParsedStatement s;
    s.parser = "mt4_html@1";
    s.decimal = std::string(1, mark);
    s.header = L.header;
    s.sections = L.sections;
    s.decimal_guessed = L.decimal_guessed;
    s.source_kind = kSourceMt4Html;

    std::vector<SummaryPair> pairs;
    std::optional<Totals> totals;
    std::vector<std::string_view> slots;

    auto reject = [&](std::string location, std::string message) {
        s.row_outcomes.push_back(RowOutcome{std::move(location), "rejected", std::move(message)});
    };

    // 2-7. The table's rows.
    for (std::size_t r = L.first_row; r < L.end_row; ++r) {
        HtmlRow row = doc.row(r);
        row.slots(slots);
        std::string location = fmt::format("Closed Transactions, row {}", r - L.first_row + 1);
        std::string_view ticket_text = cols.text(slots, "ticket");
        std::vector<SummaryPair> row_pairs = summary_pairs(slots, mark);
        auto ticket = parse_whole_i64(ticket_text);

        if (!ticket) {
            if (!row_pairs.empty()) {
                for (auto& p : row_pairs) pairs.push_back(std::move(p));
                continue;
            }
            // 7. The totals row, an empty row, or a row that is none of the kinds.
            if (ticket_text.empty() && row.size() > 0 && row.colspan(0) > 3) {
                std::optional<double> v[4];
                const std::string_view keys[4] = {"commission", "taxes", "swap", "profit"};
                bool any = false;
                for (int k = 0; k < 4; ++k) {
                    v[k] = parse_statement_number(cols.text(slots, keys[k]), mark);
                    any = any || v[k].has_value();
                }
                if (any) {
                    totals = Totals{v[0].value_or(0), v[1].value_or(0), v[2].value_or(0), v[3].value_or(0)};
                    continue;
                }
            }
            bool nothing = true;
            for (std::size_t c = 0; c < row.size(); ++c) {
                std::string_view t = trim_cell(row.text(c));
                if (!t.empty() && !text::iequals_ascii(t, "no transactions")) nothing = false;
            }
            if (nothing) continue;
            reject(location, fmt::format("\"{}\" isn't a trade, balance or credit row",
                                         text::truncate_chars(joined_cells(row), 80)));
            continue;
        }

        // 3. The type.
        const std::int64_t tk = *ticket;
        std::string type = lower_text(cols.text(slots, "type"));
        if (type == "buy" || type == "sell") {
            // 4. A trade.
            std::string_view open_text = cols.text(slots, "opentime"), close_text = cols.text(slots, "closetime");
            auto open = parse_statement_time(open_text);
            auto close = parse_statement_time(close_text);
            if (!open || !close) {
                reject(location, fmt::format("ticket #{}: the open or close time isn't a date and time (\"{}\", \"{}\")",
                                             tk, open_text, close_text));
                continue;
            }
            if (!open->has_seconds || !close->has_seconds) s.times_to_minute = true;
            struct Field {
                std::string_view key;
                bool required;
                double value = 0;
            };
            Field f[] = {{"size", true},        {"price", true}, {"closeprice", true}, {"sl", false},
                         {"tp", false},         {"commission", false}, {"taxes", false}, {"swap", false},
                         {"profit", true}};
            bool bad = false;
            for (auto& field : f) {
                std::string_view t = cols.text(slots, field.key);
                if (!field.required && t.empty()) continue;
                auto v = parse_statement_number(t, mark);
                if (!v) {
                    reject(location, fmt::format("ticket #{}: the {} \"{}\" isn't a number with {}", tk, field.key, t,
                                                 L.decimal_text));
                    bad = true;
                    break;
                }
                field.value = *v;
            }
            if (bad) continue;
            std::string_view symbol = cols.text(slots, "item");
            if (!(f[0].value > 0) || symbol.empty()) {
                reject(location, fmt::format("ticket #{}: no symbol or no size", tk));
                continue;
            }
            StatementTrade t;
            std::size_t ticket_slot = *cols.find("ticket");
            std::size_t ticket_cell = row.cell_of_slot(ticket_slot);
            if (ticket_cell < row.size()) t.comment = std::string(row.title(ticket_cell));
            t.from_order = from_order_of(t.comment);
            t.symbol = std::string(symbol);
            t.side = type;
            t.location = location;
            t.open_ms = open->ms;
            t.close_ms = close->ms;
            if (t.close_ms < t.open_ms) t.notes.push_back("it closes before it opens in the statement");
            if (t.from_order)
                t.notes.push_back(fmt::format("the rest of order #{} after a partial close", *t.from_order));
            t.pos_state = "closed";
            t.key = tk;
            t.lots = round_cents(f[0].value);
            t.open_price = f[1].value;
            t.close_price = f[2].value;
            t.sl = f[3].value;
            t.tp = f[4].value;
            t.commission = round_cents(f[5].value);
            t.fee = round_cents(f[6].value);
            t.swap = round_cents(f[7].value);
            t.profit = round_cents(f[8].value);
            s.trades.push_back(std::move(t));
        } else if (type == "balance" || type == "credit") {
            // 5. A balance or credit row.
            std::string_view time_text = cols.text(slots, "opentime");
            auto time = parse_statement_time(time_text);
            if (!time) {
                reject(location, fmt::format("the {} row's time \"{}\" isn't a date and time", type, time_text));
                continue;
            }
            if (!time->has_seconds) s.times_to_minute = true;
            std::optional<double> amount;
            for (std::size_t i = slots.size(); i-- > 0;) {
                std::string_view t = trim_cell(slots[i]);
                if (t.empty()) continue;
                amount = parse_statement_number(t, mark);
                break;
            }
            if (!amount) {
                reject(location, fmt::format("the {} row's amount isn't a number with {}", type, L.decimal_text));
                continue;
            }
            std::string comment;
            if (slots.size() > 3) {
                for (std::size_t i = 3; i < slots.size(); ++i) {
                    std::string_view t = trim_cell(slots[i]);
                    if (t.empty() || parse_statement_number(t, mark)) continue;
                    comment = std::string(t);
                    break;
                }
            }
            std::string kind = type == "credit" ? "credit" : (*amount >= 0 ? "deposit" : "withdrawal");
            s.cash_flows.push_back(
                StatementCashFlow{std::move(kind), std::move(comment), location, tk, round_cents(*amount), time->ms});
        } else if (type.find("limit") != std::string::npos || type.find("stop") != std::string::npos) {
            // 6. A pending order.
            std::string all = lower_text(joined_cells(row));
            std::string_view state = all.find("cancel") != std::string::npos   ? "cancelled"
                                     : all.find("delete") != std::string::npos ? "deleted"
                                     : all.find("expire") != std::string::npos ? "expired"
                                                                                : "not filled";
            s.row_outcomes.push_back(RowOutcome{
                location, "skipped",
                fmt::format("ticket #{}: a {} order {} before it filled; not a trade", tk, type, state)});
        } else {
            reject(location, fmt::format("ticket #{}: the type \"{}\" isn't a trade, balance or credit", tk, type));
        }
    }

    // 8. Summary pairs after the table.
    for (std::size_t r = L.end_row; r < doc.row_count(); ++r) {
        doc.row(r).slots(slots);
        for (auto& p : summary_pairs(slots, mark)) pairs.push_back(std::move(p));
    }

    // 9. Duplicate tickets.
    {
        std::vector<StatementTrade> kept;
        std::map<std::int64_t, std::size_t> first;
        for (auto& t : s.trades) {
            auto [it, fresh] = first.try_emplace(t.key, kept.size());
            if (fresh) {
                kept.push_back(std::move(t));
                continue;
            }
            const StatementTrade& a = kept[it->second];
            double net_a = a.profit + a.swap + a.commission, net_b = t.profit + t.swap + t.commission;
            bool same = a.close_ms == t.close_ms && std::fabs(net_a - net_b) < 0.005 && a.lots == t.lots;
            if (same) {
                s.row_outcomes.push_back(
                    RowOutcome{t.location, "skipped", fmt::format("ticket #{} is listed twice; counted once", t.key)});
            } else {
                s.row_outcomes.push_back(RowOutcome{
                    t.location, "rejected",
                    fmt::format("ticket #{}: is listed twice with different figures; the first is kept", t.key)});
            }
        }
        s.trades = std::move(kept);
    }

    // Period.
    auto widen = [&](std::int64_t ms) {
        if (!s.period_from_ms || ms < *s.period_from_ms) s.period_from_ms = ms;
        if (!s.period_to_ms || ms > *s.period_to_ms) s.period_to_ms = ms;
    };
    for (const auto& t : s.trades) {
        widen(t.open_ms);
        widen(t.close_ms);
    }
    for (const auto& c : s.cash_flows) widen(c.time_ms);

    // 10. Column totals.
    double commission = 0, fee = 0, swap = 0, profit = 0, net = 0, cash = 0, deposits = 0, credit = 0;
    for (const auto& t : s.trades) {
        commission += t.commission;
        fee += t.fee;
        swap += t.swap;
        profit += t.profit;
        net += t.profit + t.swap + t.commission + t.fee;
    }
    for (const auto& c : s.cash_flows) {
        cash += c.amount;
        if (c.kind == "deposit" || c.kind == "withdrawal") deposits += c.amount;
        if (c.kind == "credit") credit += c.amount;
    }
    if (totals) {
        s.checks.push_back(make_check("Commission column total", "strict", "", totals->commission, commission));
        s.checks.push_back(make_check("Taxes column total", "strict", "", totals->taxes, fee));
        s.checks.push_back(make_check("Swap column total", "strict", "", totals->swap, swap));
        if (std::fabs(totals->profit - profit) > 0.01 && std::fabs(totals->profit - (profit + cash)) <= 0.01) {
            s.checks.push_back(make_check("Profit column total", "strict",
                                          "the statement's total includes its balance and credit rows", totals->profit,
                                          profit + cash));
        } else {
            s.checks.push_back(make_check("Profit column total", "strict", "", totals->profit, profit));
        }
    }

    // 11. Summary checks and the stated balance.
    auto pair = [&](std::string_view label) -> const SummaryPair* {
        for (const auto& p : pairs)
            if (text::iequals_ascii(p.label, label)) return &p;
        return nullptr;
    };
    if (const auto* p = pair("closed p/l"))
        s.checks.push_back(make_check("Closed P/L", "info", "profit, swap, commission and taxes of the closed trades",
                                      p->value, net));
    if (const auto* p = pair("closed trade p/l"))
        s.checks.push_back(make_check("Closed Trade P/L (summary)", "info", "", p->value, net));
    if (const auto* p = pair("deposit/withdrawal"))
        s.checks.push_back(make_check("Deposit/Withdrawal (summary)", "info", "", p->value, deposits));
    if (const auto* p = pair("credit facility"))
        s.checks.push_back(make_check("Credit Facility (summary)", "info",
                                      "the credit now; earlier credit rows may be outside the statement", p->value,
                                      credit));
    if (const auto* p = pair("balance")) s.stated_balance = p->value;

    bool has_summary = false;
    for (const auto& name : L.sections) has_summary = has_summary || text::iequals_ascii(name, "summary");
    if (!has_summary) s.missing_sections.push_back("Summary");

    // 12. Notes.
    s.notes.push_back(
        "A Detailed Statement doesn't state its period: its coverage is taken from its first to its last row.");
    if (L.open_trades > 0)
        s.notes.push_back(fmt::format("{} open trade{} imported: a trade is imported once it has closed.",
                                      L.open_trades, L.open_trades == 1 ? " isn't" : "s aren't"));
    s.notes.push_back("MetaTrader 4 statements don't name the broker server: confirm the account it belongs to.");
    return s;
}

}  // namespace corvane::statement
