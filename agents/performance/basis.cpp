#include "agents/performance/basis.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::performance {
namespace {

bool usable(const std::optional<double>& b) { return b && std::isfinite(*b) && *b > 0; }

PercentBasis single_account(const std::vector<PerformanceTrade>& trades, const ScopeBalances& sb) {
    PercentBasis out;
    if (!usable(sb.balance)) {
        out.kind = PercentBasis::Kind::NoBalance;
        return out;
    }
    double b = *sb.balance;
    out.balance_before.assign(trades.size(), 0.0);
    for (std::size_t i = trades.size(); i-- > 0;) {
        b -= trades[i].trade.net();
        if (!(b > 0)) {
            PercentBasis z;
            z.kind = PercentBasis::Kind::FallsToZero;
            return z;
        }
        out.balance_before[i] = b;
    }
    out.kind = PercentBasis::Kind::Available;
    out.today = *sb.balance;
    return out;
}

PercentBasis several_accounts(const std::vector<PerformanceTrade>& trades, const ScopeBalances& sb) {
    const auto& table = *sb.accounts;
    PercentBasis out;
    out.combined = table.size() > 1;
    out.from_statements = std::any_of(table.begin(), table.end(), [](const auto& e) {
        return e.second.from_statement || !e.second.cash_flows.empty();
    });
    if (sb.note) {
        out.kind = PercentBasis::Kind::CurrencyNoted;
        return out;
    }
    std::set<std::int64_t> ids;
    for (const auto& t : trades) ids.insert(t.trade.account_id);
    std::map<std::int64_t, double> running;
    std::set<std::string> currencies;
    for (auto id : ids) {
        auto it = table.find(id);
        const AccountBalance* entry = it == table.end() ? nullptr : &it->second;
        currencies.insert(entry && !entry->currency.empty() ? entry->currency : fmt::format("?{}", id));
        if (entry && usable(entry->balance)) {
            running[id] = *entry->balance;
        } else {
            out.missing.push_back(entry ? entry->label : fmt::format("account {}", id));
            if (id == accounts::kLegacyAccountId) out.missing_legacy = true;
        }
    }
    if (!out.missing.empty()) {
        out.kind = PercentBasis::Kind::MissingBalances;
        return out;
    }
    if (currencies.size() > 1) {
        out.kind = PercentBasis::Kind::DifferentCurrencies;
        return out;
    }
    double today = 0;
    for (const auto& [id, b] : running) today += b;
    out.today = today;

    // A cursor at the end of each account's cash flows.
    std::map<std::int64_t, std::size_t> cursor;
    for (const auto& [id, e] : table)
        if (!e.cash_flows.empty()) cursor[id] = e.cash_flows.size();

    out.balance_before.assign(trades.size(), 0.0);
    for (std::size_t i = trades.size(); i-- > 0;) {
        const auto& t = trades[i].trade;
        for (auto& [id, c] : cursor) {
            const auto& flows = table.at(id).cash_flows;
            while (c > 0 && flows[c - 1].time_ms > t.close_ms) {
                if (auto r = running.find(id); r != running.end()) r->second -= flows[c - 1].amount;
                --c;
            }
        }
        auto& b = running[t.account_id];
        b -= t.net();
        if (!(b > 0)) {
            PercentBasis z;
            z.kind = PercentBasis::Kind::FallsToZero;
            if (running.size() >= 2) {
                auto it = table.find(t.account_id);
                z.zero_label = it == table.end() ? fmt::format("account {}", t.account_id) : it->second.label;
            }
            return z;
        }
        double sum = 0;
        for (const auto& [id, v] : running) sum += v;
        out.balance_before[i] = sum;
    }
    out.kind = PercentBasis::Kind::Available;
    return out;
}

}  // namespace

PercentBasis percent_basis(const std::vector<PerformanceTrade>& trades, const ScopeBalances& balances) {
    if (!balances.accounts) return single_account(trades, balances);
    return several_accounts(trades, balances);
}

double balance_at(const PercentBasis& basis, const std::vector<PerformanceTrade>& trades, std::int64_t t) {
    auto it = std::lower_bound(trades.begin(), trades.end(), t,
                               [](const PerformanceTrade& p, std::int64_t v) { return p.trade.close_ms < v; });
    if (it == trades.end()) return basis.today;
    return basis.balance_before[static_cast<std::size_t>(it - trades.begin())];
}

std::optional<std::string> percent_note(const PercentBasis& basis, const ScopeBalances& sb) {
    using K = PercentBasis::Kind;
    switch (basis.kind) {
        case K::Available: {
            const auto today = text::number_fixed(basis.today, 2);
            if (basis.from_statements)
                return fmt::format(
                    "Percentages are measured on a balance reconstructed from imported statements: {} {} now, rebuilt "
                    "with the trades and the deposits and withdrawals the statements list. Deposits made after the "
                    "last statement aren't known (MetaTrader's sync doesn't send them).",
                    today, sb.currency);
            if (basis.combined)
                return fmt::format(
                    "Percentages are measured on the accounts' combined balance, rebuilt from these trades backwards "
                    "from each account's balance today ({} {} in all). MetaTrader doesn't send deposits or "
                    "withdrawals to the app, so they are left out: a percentage from before one is off by it.",
                    today, sb.currency);
            return fmt::format(
                "Percentages are measured on a balance rebuilt from these trades, backwards from today's balance ({} "
                "{}). MetaTrader doesn't send deposits or withdrawals to the app, so they are left out: a percentage "
                "from before one is off by it.",
                today, sb.currency);
        }
        case K::NoBalance:
            return std::string(
                "Percentages need the account balance: they appear once MetaTrader has connected. Money and R don't "
                "need it.");
        case K::MissingBalances:
            if (basis.missing_legacy && basis.missing.size() == 1)
                return std::string(
                    "Percentages need a balance, and earlier history (no account) has none: choose one account in "
                    "\"Viewing\", or assign earlier history to its account in Settings \u2192 Trading accounts. Money "
                    "and R don't need it.");
            return fmt::format(
                "Percentages need every account's balance, and {} {} none yet (an account's balance is known once its "
                "MetaTrader has connected; earlier history and imported accounts have none). Money and R don't need "
                "it.",
                text::strings_join(basis.missing, ", "), basis.missing.size() == 1 ? "has" : "have");
        case K::FallsToZero:
            if (basis.zero_label)
                return fmt::format(
                    "Percentages are left out: rebuilt backwards from today's balance, {}'s balance falls to zero or "
                    "below before some trades, most likely because of a deposit MetaTrader doesn't report to the app.",
                    *basis.zero_label);
            return std::string(
                "Percentages are left out: rebuilt backwards from today's balance, the balance falls to zero or below "
                "before some trades, most likely because of a deposit MetaTrader doesn't report to the app.");
        case K::DifferentCurrencies:
            return std::string(
                "Percentages are left out: the accounts' balances are in different currencies, and nothing is "
                "converted.");
        case K::CurrencyNoted: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace corvane::performance
