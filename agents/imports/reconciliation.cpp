#include "agents/imports/reconciliation.hpp"

#include <limits>
#include <set>

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/accounts/legacy.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

void round_totals(MoneyTotals& m) {
    m.profit = round_cents(m.profit);
    m.commission = round_cents(m.commission);
    m.swap = round_cents(m.swap);
    m.fees = round_cents(m.fees);
    m.net = round_cents(m.net);
}

void write_money(JsonWriter& w, const MoneyTotals& m) {
    w.begin_object()
        .field("trades", m.trades)
        .field("profit", m.profit)
        .field("commission", m.commission)
        .field("swap", m.swap)
        .field("fees", m.fees)
        .field("net", m.net)
        .end_object();
}

void write_trade(JsonWriter& w, const ReconciliationTrade& t) {
    w.begin_object()
        .field("ext_id", t.ext_id)
        .field("trade_id", t.trade_id)
        .field("symbol", t.symbol)
        .field("close_ms", t.close_ms)
        .field("net", t.net)
        .end_object();
}

accounts::LegacyFacts legacy_facts(const RecordedTrade& t) {
    return {t.symbol, t.side, t.open_ms, t.close_ms, t.profit + t.swap + t.commission};
}

}  // namespace

void write_field_change(JsonWriter& w, const FieldChange& c) {
    w.begin_object()
        .field("field", c.field)
        .field("label", c.label)
        .field("existing", c.existing)
        .field("incoming", c.incoming)
        .end_object();
}

Result<Reconciliation> reconcile_statement(sql::Db& db, bool account_exists, std::int64_t account_id,
                                           std::string_view ext_kind, const statement::ParsedStatement& s) {
    Reconciliation r;
    if (account_exists) r.account_id = account_id;
    r.coverage_from_ms = s.period_from_ms;
    r.coverage_to_ms = s.period_to_ms;
    r.checks = s.checks;

    // The statement's keys, and the deals of its MT5 closes, under which a sync records them.
    std::set<std::int64_t> keys, known;
    for (const auto& t : s.trades) {
        keys.insert(t.key);
        known.insert(t.key);
        if (t.deal_id) known.insert(*t.deal_id);
        ++r.statement.trades;
        r.statement.profit += t.profit;
        r.statement.commission += t.commission;
        r.statement.swap += t.swap;
        r.statement.fees += t.fee;
        r.statement.net += t.profit + t.swap + t.commission;
    }
    round_totals(r.statement);
    for (const auto& c : s.cash_flows) {
        ++r.cash.count;
        if (c.kind == "deposit")
            r.cash.deposits += c.amount;
        else if (c.kind == "withdrawal")
            r.cash.withdrawals += c.amount;
        else if (c.kind == "credit")
            r.cash.credits += c.amount;
        else
            r.cash.other += c.amount;
    }
    r.cash.deposits = round_cents(r.cash.deposits);
    r.cash.withdrawals = round_cents(r.cash.withdrawals);
    r.cash.credits = round_cents(r.cash.credits);
    r.cash.other = round_cents(r.cash.other);

    std::int64_t rejected = 0;
    for (const auto& o : s.row_outcomes) {
        if (o.status == "rejected") ++rejected;
        if (o.message.find("listed twice") != std::string::npos) ++r.duplicates_in_file;
    }
    if (rejected > 0)
        r.unsupported.push_back(fmt::format("{} {} couldn't be read or represented (see the rows marked rejected)",
                                            rejected, rejected == 1 ? "row" : "rows"));
    for (const auto& m : s.missing_sections) r.unsupported.push_back(fmt::format("no {} section", m));
    for (const auto& n : s.notes) r.unsupported.push_back(n);
    r.tolerance = fmt::format(
        "Money matches within {:.2f} in the account's currency; prices within a fraction of a point; times exactly{}.",
        0.01, s.times_to_minute ? " (to the minute: the file has no seconds)" : "");

    // Lookups: the account's own trades when it exists; earlier history unless the target is it.
    RecordedTrades account_trades, earlier;
    const bool into_earlier_history = account_exists && account_id == accounts::kLegacyAccountId;
    if (!into_earlier_history) CORVANE_TRY_ASSIGN(earlier, earlier_history_by_ticket(db, keys));
    if (account_exists) CORVANE_TRY_ASSIGN(account_trades, load_recorded_trades(db, account_id, ext_kind));

    for (const auto& t : s.trades) {
        const RecordedTrade* found = find_recorded(account_trades, t);
        if (found && found->status == "active") {
            ++r.matched;
            auto diffs = compare_trade_figures(*found, t, s.times_to_minute);
            if (!diffs.empty()) r.differ.push_back(ReconciliationDiffer{t.key, found->id, t.symbol, std::move(diffs)});
            continue;
        }
        if (auto e = earlier.find(t.key); e != earlier.end()) {
            auto ev = accounts::compare_legacy_trade(legacy_facts(e->second),
                                                     {t.symbol, t.side, t.open_ms, t.close_ms, t.profit + t.swap + t.commission});
            if (ev.fields_match || ev.detail.starts_with("conflict: ")) {
                ++r.earlier_history;
                continue;
            }
        }
        ++r.statement_only_count;
        if (r.statement_only.size() < kReconciliationListCap)
            r.statement_only.push_back(ReconciliationTrade{t.key, std::nullopt, t.symbol, t.close_ms, statement_net(t)});
    }

    if (account_exists) {
        const std::int64_t from = s.period_from_ms.value_or(std::numeric_limits<std::int64_t>::max());
        const std::int64_t to = s.period_to_ms.value_or(std::numeric_limits<std::int64_t>::min());
        for (const auto& [ext_id, t] : account_trades) {
            if (t.status != "active" || t.close_ms < from || t.close_ms > to) continue;
            ++r.journal.trades;
            r.journal.profit += t.profit;
            r.journal.commission += t.commission;
            r.journal.swap += t.swap;
            r.journal.net += t.profit + t.swap + t.commission;
            if (!known.contains(ext_id)) {
                ++r.journal_only_count;
                if (r.journal_only.size() < kReconciliationListCap)
                    r.journal_only.push_back(ReconciliationTrade{ext_id, t.id, t.symbol, t.close_ms,
                                                                 round_cents(t.profit + t.swap + t.commission)});
            }
        }
        round_totals(r.journal);
    }

    bool strict_failed = false;
    for (const auto& c : s.checks)
        if (c.level == "strict" && !c.ok) strict_failed = true;
    if (!account_exists)
        r.status = "no_account";
    else if (r.differ.empty() && r.statement_only_count == 0 && r.journal_only_count == 0 && !strict_failed)
        r.status = "agrees";
    else
        r.status = "differences";
    return r;
}

void write_reconciliation(JsonWriter& w, const Reconciliation& r) {
    w.begin_object()
        .field("account_id", r.account_id)
        .field("coverage_from_ms", r.coverage_from_ms)
        .field("coverage_to_ms", r.coverage_to_ms);
    w.key("statement");
    write_money(w, r.statement);
    w.key("cash")
        .begin_object()
        .field("count", r.cash.count)
        .field("deposits", r.cash.deposits)
        .field("withdrawals", r.cash.withdrawals)
        .field("credits", r.cash.credits)
        .field("other", r.cash.other)
        .end_object();
    w.key("journal");
    write_money(w, r.journal);
    w.field("matched", r.matched);
    w.key("differ").begin_array();
    for (const auto& d : r.differ) {
        w.begin_object().field("ext_id", d.ext_id).field("trade_id", d.trade_id).field("symbol", d.symbol);
        w.key("diffs").begin_array();
        for (const auto& c : d.diffs) write_field_change(w, c);
        w.end_array().end_object();
    }
    w.end_array();
    w.key("statement_only").begin_array();
    for (const auto& t : r.statement_only) write_trade(w, t);
    w.end_array().field("statement_only_count", r.statement_only_count);
    w.key("journal_only").begin_array();
    for (const auto& t : r.journal_only) write_trade(w, t);
    w.end_array()
        .field("journal_only_count", r.journal_only_count)
        .field("earlier_history", r.earlier_history)
        .field("duplicates_in_file", r.duplicates_in_file);
    w.key("checks").begin_array();
    for (const auto& c : r.checks)
        w.begin_object()
            .field("label", c.name)
            .field("declared", c.stated)
            .field("parsed", c.computed)
            .field("tolerance", c.tolerance)
            .field("ok", c.ok)
            .field("level", c.level)
            .field("note", c.note)
            .end_object();
    w.end_array();
    w.key("unsupported").strings(r.unsupported);
    w.field("status", r.status).field("tolerance", r.tolerance).end_object();
}

Result<std::string> write_reconciliation_json(const Reconciliation& r) {
    JsonWriter w;
    write_reconciliation(w, r);
    return w.take();
}

}  // namespace corvane::imports
