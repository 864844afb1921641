#include "agents/statement/mt5/builder.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {

std::optional<std::string_view> balance_operation_kind(std::string_view type, double amount) {
    if (type == "balance") return amount >= 0 ? "deposit" : "withdrawal";
    if (type == "credit") return "credit";
    if (type == "bonus") return "bonus";
    for (std::string_view fee : {"charge", "commission", "commission daily", "commission monthly", "agent commission",
                                 "agent commission daily", "agent commission monthly"})
        if (type == fee) return "fee";
    if (type == "interest" || type == "interest rate") return "interest";
    if (type == "correction") return "adjustment";
    if (type == "tax" || type == "dividend" || type == "dividend franked") return "other";
    return std::nullopt;
}

namespace {

bool is_cancelled(std::string_view type) { return type.ends_with("canceled") || type.ends_with("cancelled"); }

const DealRow* latest_with_balance(const std::vector<DealRow>& deals) {
    const DealRow* best = nullptr;
    for (const auto& d : deals) {
        if (!d.balance) continue;
        if (!best || d.time_ms > best->time_ms || (d.time_ms == best->time_ms && d.deal > best->deal)) best = &d;
    }
    return best;
}

const double* find_pair(const SummaryPairs& pairs, std::string_view label) {
    for (const auto& [l, v] : pairs)
        if (text::iequals_ascii(l, label)) return &v;
    return nullptr;
}

}  // namespace

ParsedStatement mt5_deals_to_trades(Mt5BuildInput in) {
    ParsedStatement s;
    const auto& deals = in.table.deals;
    s.parser = in.source_kind == kSourceMt5Csv ? "mt5_deals_csv@1" : "mt5_html@1";
    s.decimal = std::string(1, in.decimal_mark);
    s.margin_mode = in.netting ? "netting" : "hedging";
    s.header = std::move(in.header);
    s.decimal_guessed = in.decimal_guessed;
    s.source_kind = in.source_kind;
    s.row_outcomes = std::move(in.table.outcomes);

    for (const auto& d : deals) {
        if (!s.period_from_ms || d.time_ms < *s.period_from_ms) s.period_from_ms = d.time_ms;
        if (!s.period_to_ms || d.time_ms > *s.period_to_ms) s.period_to_ms = d.time_ms;
    }

    // 1. Balance operations.
    for (const auto& d : deals) {
        if (d.is_trade()) continue;
        if (is_cancelled(d.type)) {
            s.row_outcomes.push_back(
                RowOutcome{d.location, "skipped", fmt::format("deal #{}: a cancelled deal, not a trade", d.deal)});
            continue;
        }
        double amount = round_cents(d.profit + d.commission + d.fee + d.swap);
        auto kind = balance_operation_kind(d.type, amount);
        if (!kind) {
            s.row_outcomes.push_back(RowOutcome{
                d.location, "rejected",
                fmt::format("deal #{}: the type \"{}\" isn't a trade or a known balance operation", d.deal, d.type)});
            continue;
        }
        s.cash_flows.push_back(StatementCashFlow{std::string(*kind), d.comment, d.location, d.deal, amount, d.time_ms});
    }

    // 2. Trades.
    GroupedDeals grouped = parse_mt5_deals(deals, in.netting, in.positions);
    s.trades = std::move(grouped.trades);
    for (auto& o : grouped.outcomes) s.row_outcomes.push_back(std::move(o));

    // 3. Column totals.
    if (in.table.totals) {
        const DealTotals& t = *in.table.totals;
        double commission = 0, fee = 0, swap = 0, profit = 0, trade_profit = 0;
        for (const auto& d : deals) {
            commission += d.commission;
            fee += d.fee;
            swap += d.swap;
            profit += d.profit;
            if (d.is_trade()) trade_profit += d.profit;
        }
        s.checks.push_back(make_check("Commission column total", "strict", "", t.commission, commission));
        s.checks.push_back(make_check("Fee column total", "strict", "", t.fee, fee));
        s.checks.push_back(make_check("Swap column total", "strict", "", t.swap, swap));
        if (std::fabs(profit - t.profit) > 0.01 && std::fabs(trade_profit - t.profit) <= 0.01) {
            s.checks.push_back(make_check("Profit column total", "strict", "the trades' deals", t.profit, trade_profit));
        } else {
            s.checks.push_back(
                make_check("Profit column total", "strict", "every deal, balance operations included", t.profit, profit));
        }
    }

    // 4. Positions table.
    {
        double stated = 0, computed = 0;
        std::size_t taking_part = 0, differ = 0;
        for (const auto& [number, row] : in.positions) {
            if (!row.close_ms) continue;
            double profit = 0, lots = 0;
            bool found = false;
            for (const auto& t : s.trades) {
                if (t.position_id != number) continue;
                found = true;
                profit += t.profit;
                lots += t.lots;
            }
            if (!found) continue;
            ++taking_part;
            stated += row.profit.value_or(0);
            computed += profit;
            if (std::fabs(row.profit.value_or(0) - profit) > 0.01 || std::fabs(row.volume.value_or(0) - lots) > 0.005)
                ++differ;
        }
        if (taking_part > 0) {
            std::string note =
                differ ? fmt::format("{} position{} differ from their deals", differ, differ == 1 ? "" : "s") : "";
            auto check = make_check("Positions table profit (positions found in the deals)", "strict", std::move(note),
                                    stated, computed);
            if (differ) check.ok = false;
            s.checks.push_back(std::move(check));
        }
    }

    // 5. Summary.
    const DealRow* last_balance = latest_with_balance(deals);
    if (last_balance) s.stated_balance = *last_balance->balance;
    if (const double* v = find_pair(in.summary, "total net profit")) {
        double net = 0;
        for (const auto& d : deals)
            if (d.is_trade()) net += d.profit + d.swap + d.commission + d.fee;
        s.checks.push_back(make_check("Total Net Profit (summary)", "info",
                                      "profit, swap, commission and fees of every trade deal; MetaTrader's summary may "
                                      "count differently",
                                      *v, net));
    }
    if (const double* v = find_pair(in.summary, "credit facility")) {
        double credit = 0;
        for (const auto& c : s.cash_flows)
            if (c.kind == "credit") credit += c.amount;
        s.checks.push_back(make_check("Credit Facility (summary)", "info",
                                      "the credit now; earlier credit may be outside the statement", *v, credit));
    }
    if (const double* v = find_pair(in.summary, "balance")) {
        if (last_balance) {
            s.checks.push_back(make_check("Balance (summary) against the last deal's balance", "info", "", *v,
                                          *last_balance->balance));
        } else {
            s.stated_balance = *v;
        }
    }

    // 6. Notes.
    s.notes.push_back("The report doesn't state its period: its coverage is taken from its first to its last deal.");
    if (in.extra_note) s.notes.push_back(std::move(*in.extra_note));
    if (std::size_t n = grouped.open_count; n >= 1) {
        s.notes.push_back(fmt::format("{} position{} still open at the end of the statement: {} partial closes are "
                                      "imported by deal; the rest comes with a later statement or MetaTrader's sync.",
                                      n, n == 1 ? " is" : "s are", n == 1 ? "its" : "their"));
    }
    std::size_t with_fees = 0;
    for (const auto& t : s.trades)
        if (t.fee != 0) ++with_fees;
    if (with_fees >= 1) {
        s.notes.push_back(fmt::format("{} trade{} MetaTrader fees: they are totalled here but, as in MetaTrader's sync, "
                                      "not part of the journal's net.",
                                      with_fees, with_fees == 1 ? " has" : "s have"));
    }
    return s;
}

}  // namespace corvane::statement
