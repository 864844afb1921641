#include "engine/risk/book_risk.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::risk {

namespace {

constexpr std::array<std::string_view, 54> kCurrencies{
    "AED", "ARS", "AUD", "BGN", "BHD", "BRL", "CAD", "CHF", "CLP", "CNH", "CNY", "COP", "CZK", "DKK",
    "EGP", "EUR", "GBP", "HKD", "HUF", "IDR", "ILS", "INR", "ISK", "JPY", "KES", "KRW", "KWD", "KZT",
    "MAD", "MXN", "MYR", "NGN", "NOK", "NZD", "OMR", "PEN", "PHP", "PKR", "PLN", "QAR", "RON", "RSD",
    "RUB", "SAR", "SEK", "SGD", "THB", "TND", "TRY", "TWD", "UAH", "USD", "VND", "ZAR"};
static_assert(std::is_sorted(kCurrencies.begin(), kCurrencies.end()));

constexpr std::int64_t kStaleSeconds = 900;

bool is_metal(std::string_view s) { return s == "XAU" || s == "XAG" || s == "XPT" || s == "XPD"; }

bool is_pending_type(std::string_view t) {
    return t == "BUYSTOP" || t == "BUYLIMIT" || t == "SELLSTOP" || t == "SELLLIMIT" || t == "BUYSTOPLIMIT" ||
           t == "SELLSTOPLIMIT";
}

std::optional<std::string> stale_reason(const std::optional<std::uint64_t>& snap,
                                        const std::optional<std::uint64_t>& quote) {
    if (!snap || !quote) return std::nullopt;
    auto age = static_cast<std::int64_t>(*snap) - static_cast<std::int64_t>(*quote);
    if (age > kStaleSeconds) return fmt::format("has a stale quote ({} min old; its market may be closed)", age / 60);
    return std::nullopt;
}

// The leg a pair entry is long and short in.
std::pair<std::string, std::string> legs(const BookEntry& e) {
    if (e.side == RowSide::Sell) return {e.attribution.quote, e.attribution.base};
    return {e.attribution.base, e.attribution.quote};
}

std::string who(const BookEntry& e) {
    if (e.kind == EntryKind::NewOrder) return fmt::format("the new {} order", e.symbol);
    return fmt::format("ticket #{} {}", e.ticket ? std::to_string(*e.ticket) : std::string("?"), e.symbol);
}

std::string describe_unmeasured(const BookEntry& e) {
    return fmt::format("{} {}", who(e), e.reason ? *e.reason : std::string("is not measured"));
}

bool same_entry(const BookEntry& a, const BookEntry& b) {
    return a.kind == b.kind && a.ticket == b.ticket && a.symbol == b.symbol;
}

std::string list_text(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < 5; ++i) {
        if (i) out += "; ";
        out += items[i];
    }
    if (items.size() > 5) out += fmt::format("; and {} more", items.size() - 5);
    return out;
}

// Entries whose currencies the currency cap cannot follow: unmeasured pairs and unplaceable ones.
bool is_currency_problem(const BookEntry& e) {
    if (e.attribution.kind == Attribution::Kind::Unplaceable) return true;
    return e.attribution.kind == Attribution::Kind::Pair && !e.measured;
}

std::string currency_problem_item(const BookEntry& e) {
    if (e.attribution.kind == Attribution::Kind::Unplaceable) {
        return fmt::format("{}: its currencies can't be placed ({})", who(e), e.attribution.text);
    }
    return describe_unmeasured(e);
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

bool is_known_currency(std::string_view code) {
    // The list is sorted; codes are three letters.
    if (code.size() != 3) return false;
    return std::binary_search(kCurrencies.begin(), kCurrencies.end(), code);
}

Attribution value_instrument(std::string_view base_in, std::string_view profit_in, std::string_view mode_in) {
    const std::string base = text::to_upper_ascii(trim_ws(base_in));
    const std::string profit = text::to_upper_ascii(trim_ws(profit_in));
    const std::string mode = text::to_upper_ascii(trim_ws(mode_in));
    using K = Attribution::Kind;
    if (mode.empty()) return {K::Unplaceable, "", "", "the terminal did not say how the instrument is valued"};
    const bool forex = mode == "FOREX" || mode == "FOREX_NO_LEVERAGE";
    const bool cfd = mode == "CFD" || mode == "CFDLEVERAGE";
    if (is_metal(base) && (forex || cfd)) {
        if (is_known_currency(profit)) return {K::Pair, base, profit, ""};
        return {K::Unplaceable, "", "", fmt::format("{} priced in `{}`, not a currency the model maps", base, profit)};
    }
    if (forex) {
        if (base.empty() || profit.empty()) return {K::Unplaceable, "", "", "the terminal did not report its currencies"};
        if (base == profit) return {K::Unplaceable, "", "", fmt::format("base and profit currency are both {}", base)};
        if (is_known_currency(base) && is_known_currency(profit)) return {K::Pair, base, profit, ""};
        return {K::Unplaceable, "", "", fmt::format("{}/{} is not a currency pair the model maps", base, profit)};
    }
    std::string kind;
    if (mode == "CFD") kind = "a CFD";
    else if (mode == "CFDINDEX") kind = "an index CFD";
    else if (mode == "CFDLEVERAGE") kind = "a leveraged CFD";
    else if (mode == "FUTURES" || mode == "EXCH_FUTURES" || mode == "EXCH_FUTURES_FORTS") kind = "a futures contract";
    else if (mode == "EXCH_STOCKS" || mode == "EXCH_STOCKS_MOEX") kind = "an exchange-traded stock";
    else if (mode == "EXCH_BONDS" || mode == "EXCH_BONDS_MOEX") kind = "a bond";
    else if (mode == "SERV_COLLATERAL") kind = "collateral";
    else return {K::Unplaceable, "", "", fmt::format("unrecognised valuation mode `{}`", mode)};
    if (cfd && base != profit && is_known_currency(base) && is_known_currency(profit)) {
        return {K::Unplaceable, "", "",
                fmt::format("a CFD quoted as {}/{}: it may be a currency pair set up as a CFD", base, profit)};
    }
    return {K::Outside, "", "", fmt::format("{}, outside the currency model", kind)};
}

std::optional<std::string> status_reason(RiskStatus status) {
    switch (status) {
        case RiskStatus::Ok: return std::nullopt;
        case RiskStatus::NoStop: return "has no stop";
        case RiskStatus::CalcFailed: return "could not be valued by the terminal";
        case RiskStatus::Unsupported: return "is an instrument the terminal can't value";
        case RiskStatus::Pending: return "is a pending order";
        case RiskStatus::Invalid: return "has missing or invalid data from the terminal";
        case RiskStatus::Missing: return "was not measured (Gantrel older than 3.03)";
    }
    return std::nullopt;
}

void finalize_book(BookRisk& book) {
    book.total_risk = 0;
    book.long_alloc.clear();
    book.short_alloc.clear();
    book.unmeasured.clear();
    book.outside.clear();
    book.unplaceable.clear();
    book.buckets.clear();
    for (std::size_t i = 0; i < book.positions.size(); ++i) {
        const auto& e = book.positions[i];
        if (e.measured) {
            book.total_risk += e.risk;
            if (e.attribution.kind == Attribution::Kind::Pair) {
                auto [l, s] = legs(e);
                book.long_alloc[l] += e.risk;
                book.short_alloc[s] += e.risk;
            }
        } else {
            book.unmeasured.push_back(i);
        }
        if (e.attribution.kind == Attribution::Kind::Outside) book.outside.push_back(i);
        if (e.attribution.kind == Attribution::Kind::Unplaceable) book.unplaceable.push_back(i);
    }
    book.total_known = positive_finite(book.equity);
    book.total_pct = book.total_known ? std::optional<double>(book.total_risk / book.equity * 100.0) : std::nullopt;
    auto add_buckets = [&](const std::map<std::string, double>& alloc, const char* direction) {
        for (const auto& [ccy, amount] : alloc) {
            RiskBucket b{ccy, direction, amount, std::nullopt};
            if (book.total_known) b.pct = amount / book.equity * 100.0;
            book.buckets.push_back(std::move(b));
        }
    };
    add_buckets(book.long_alloc, "long");
    add_buckets(book.short_alloc, "short");
}

BookRisk measure_book_risk(const TerminalSnapshot& snap, std::int64_t now_ms) {
    BookRisk book;
    for (const auto& row : snap.rows) {
        if (is_pending_type(row.type)) {
            std::optional<std::int64_t> ticket;
            if (row.ticket) ticket = static_cast<std::int64_t>(*row.ticket);
            book.pending.push_back({ticket, row.symbol, row.type});
            continue;
        }
        BookEntry e;
        e.kind = EntryKind::Position;
        if (row.ticket) e.ticket = static_cast<std::int64_t>(*row.ticket);
        e.symbol = row.symbol;
        e.type = row.type;
        e.side = row.type == "BUY" ? RowSide::Buy : row.type == "SELL" ? RowSide::Sell : RowSide::None;
        e.volume = row.vol ? *row.vol : row.lots;
        e.attribution = value_instrument(row.base, row.profit_ccy, row.calc);
        if (e.side == RowSide::None) {
            e.reason = fmt::format("is an unrecognised position type `{}`", row.type);
        } else if (row.risk_status != RiskStatus::Ok) {
            e.reason = status_reason(row.risk_status);
        } else if (!row.risk) {
            // Measured status without the figure: unmeasured, no reason.
        } else if (auto stale = stale_reason(snap.snap_time, row.qtime)) {
            e.reason = std::move(stale);
        } else {
            e.measured = true;
            e.risk = *row.risk;
        }
        book.positions.push_back(std::move(e));
    }
    book.account = snap.account;
    book.equity = snap.equity;
    book.snap_time = snap.snap_time;
    book.risk_capable = std::find(snap.caps.begin(), snap.caps.end(), "RISK1") != snap.caps.end();
    book.incomplete = snap.incomplete;
    book.measured_at_ms = now_ms;
    finalize_book(book);
    return book;
}

BookRisk add_order_to_book(const BookRisk& book, const TerminalSnapshot& snap, engine::Side side, double lots) {
    BookRisk out = book;
    BookEntry e;
    e.kind = EntryKind::NewOrder;
    e.symbol = snap.symbol;
    e.side = side == engine::Side::Buy ? RowSide::Buy : RowSide::Sell;
    e.side_label = side == engine::Side::Buy ? "BUY" : "SELL";
    e.type = e.side_label;
    e.attribution = value_instrument(snap.quote_base, snap.quote_profit_ccy, snap.quote_calc);
    const auto& m = snap.order_measure;
    e.volume = m && m->vol ? *m->vol : lots;
    if (!m) {
        e.reason = "was not measured by the terminal";
    } else if (m->side != side || !m->vol || lots + kEps < *m->vol) {
        e.reason = "got a measurement for a different order";
    } else if (m->status != RiskStatus::Ok) {
        e.reason = status_reason(m->status);
    } else if (!m->risk) {
        // Measured status without the figure: unmeasured, no reason.
    } else if (snap.snap_time && snap.quote_time &&
               std::llabs(static_cast<long long>(*snap.snap_time) - static_cast<long long>(*snap.quote_time)) >
                   kStaleSeconds) {
        auto age = std::llabs(static_cast<long long>(*snap.snap_time) - static_cast<long long>(*snap.quote_time));
        e.reason = fmt::format("has a stale quote ({} min old; its market may be closed)", age / 60);
    } else {
        e.measured = true;
        e.risk = *m->risk;
    }
    out.positions.push_back(std::move(e));
    finalize_book(out);
    return out;
}

BookRisk stop_change_book(const BookRisk& before, std::int64_t ticket, RiskStatus status,
                          std::optional<double> new_risk) {
    BookRisk out = before;
    for (auto& e : out.positions) {
        if (e.kind != EntryKind::Position || e.ticket != ticket) continue;
        if (status == RiskStatus::Ok && new_risk) {
            e.measured = true;
            e.risk = *new_risk;
            e.reason.reset();
        } else {
            e.measured = false;
            e.risk = 0;
            if (status == RiskStatus::Ok) {
                e.reason.reset();
            } else {
                e.reason = *status_reason(status) + " at the new stop";
            }
        }
        break;
    }
    finalize_book(out);
    return out;
}

std::string command_label(const engine::EngineCommand& command) {
    using namespace engine::cmd;
    if (const auto* o = std::get_if<Order>(&command)) {
        return fmt::format("{} {} {}", o->side == engine::Side::Buy ? "BUY" : "SELL", fixed_number(o->lots, 2),
                           text::to_upper_ascii(trim_ws(o->symbol)));
    }
    if (const auto* m = std::get_if<Modify>(&command)) {
        if (!m->stop_loss) return fmt::format("changing ticket #{}", m->ticket);
        if (*m->stop_loss >= 0.00001) {
            return fmt::format("moving the stop of ticket #{} to {}", m->ticket, plain_number(*m->stop_loss));
        }
        return fmt::format("removing the stop of ticket #{}", m->ticket);
    }
    // The first field of the command's line.
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Account>) return "ACCOUNT";
            else if constexpr (std::is_same_v<T, Positions>) {
                return c.scope == engine::Scope::Open      ? "POSITIONSOPEN"
                       : c.scope == engine::Scope::Pending ? "POSITIONSPENDING"
                                                           : "POSITIONS";
            } else if constexpr (std::is_same_v<T, Quote>) return "QUOTE";
            else if constexpr (std::is_same_v<T, Bars>) return "BARS";
            else if constexpr (std::is_same_v<T, Snapshot>) return "SNAPSHOT";
            else if constexpr (std::is_same_v<T, History>) return "HISTORY";
            else if constexpr (std::is_same_v<T, Symbols>) return "SYMBOLS";
            else if constexpr (std::is_same_v<T, Ticks>) return "TICKS";
            else if constexpr (std::is_same_v<T, Unticks>) return "UNTICKS";
            else if constexpr (std::is_same_v<T, CloseAll>) return "CLOSEALL";
            else if constexpr (std::is_same_v<T, ClosePartial>) return "CLOSEPARTIAL";
            else return "";
        },
        command);
}

Verdict check_open_and_currency_risk(const BookRisk& before, const BookRisk& after, const RiskLimits& limits,
                                     std::string_view label) {
    const double open_cap = limits.max_open_risk_pct;
    const double ccy_cap = limits.max_currency_risk_pct;
    if (open_cap <= 0.0 && ccy_cap <= 0.0) return std::nullopt;
    if (!after.risk_capable) {
        return refuse("EA_CAPABILITY_MISSING",
                      fmt::format("{}: the limits on risk across open trades need Gantrel 3.03 or newer to measure "
                                  "the open positions; update Gantrel to v3.03 from the app",
                                  label));
    }

    auto unmeasured_in = [](const BookRisk& book, const BookEntry& e) {
        for (auto i : book.unmeasured) {
            if (same_entry(book.positions[i], e)) return true;
        }
        return false;
    };
    bool worse = false;
    for (auto i : after.unmeasured) {
        if (!unmeasured_in(before, after.positions[i])) {
            worse = true;
            break;
        }
    }
    if (!worse) worse = after.total_risk > before.total_risk + std::fabs(before.total_risk) * kEps;

    struct Increase {
        std::string direction;
        std::string currency;
        double amount;
    };
    std::vector<Increase> increases;
    auto collect = [&](const std::map<std::string, double>& a, const std::map<std::string, double>& b,
                       const char* direction) {
        for (const auto& [ccy, amount] : a) {
            auto it = b.find(ccy);
            bool up = it == b.end() ? amount > 0.0 : amount > it->second + std::fabs(it->second) * kEps;
            if (up) increases.push_back({direction, ccy, amount});
        }
    };
    collect(after.long_alloc, before.long_alloc, "long");
    collect(after.short_alloc, before.short_alloc, "short");

    std::vector<const BookEntry*> after_problems;
    for (const auto& e : after.positions) {
        if (is_currency_problem(e)) after_problems.push_back(&e);
    }
    bool new_problem = false;
    for (const auto* e : after_problems) {
        bool known = false;
        for (const auto& b : before.positions) {
            if (is_currency_problem(b) && same_entry(b, *e) && b.attribution.kind == e->attribution.kind) {
                known = true;
                break;
            }
        }
        if (!known) {
            new_problem = true;
            break;
        }
    }
    const bool needs_currency = ccy_cap > 0.0 && (new_problem || !increases.empty());

    auto data_tests = [&]() -> Verdict {
        if (after.incomplete) {
            return refuse("RISK_DATA_UNKNOWN",
                          fmt::format("{}: the snapshot is incomplete ({}), so risk across open trades can't be measured",
                                      label, *after.incomplete));
        }
        if (!positive_finite(after.equity)) {
            return refuse("RISK_DATA_UNKNOWN",
                          fmt::format("{}: equity {} is not a positive number, so risk can't be measured as a share of it",
                                      label, plain_number(after.equity)));
        }
        return std::nullopt;
    };
    auto currency_check = [&]() -> Verdict {
        if (!after_problems.empty()) {
            std::vector<std::string> items;
            for (const auto* e : after_problems) items.push_back(currency_problem_item(*e));
            return refuse("RISK_DATA_UNKNOWN",
                          fmt::format("{}: stop risk per currency can't be measured: {}", label, list_text(items)));
        }
        for (const auto& inc : increases) {
            double share = inc.amount / after.equity * 100.0;
            if (share > ccy_cap * 1.000000001) {
                return refuse("CURRENCY_RISK_CAP",
                              fmt::format("{}: {} {} allocated stop risk would be {} of equity ({}), limit {}%", label,
                                          inc.direction, inc.currency, share_text(share), fixed_number(inc.amount, 2),
                                          plain_number(ccy_cap)));
            }
        }
        return std::nullopt;
    };

    if (open_cap > 0.0) {
        if (!worse && !needs_currency) return std::nullopt;
        if (auto v = data_tests()) return v;
        if (worse) {
            if (!after.unmeasured.empty()) {
                std::vector<std::string> items;
                for (auto i : after.unmeasured) items.push_back(describe_unmeasured(after.positions[i]));
                return refuse("RISK_DATA_UNKNOWN",
                              fmt::format("{}: estimated decline to current stops can't be measured: {}", label,
                                          list_text(items)));
            }
            double share = after.total_risk / after.equity * 100.0;
            if (share > open_cap * 1.000000001) {
                return refuse("OPEN_RISK_CAP",
                              fmt::format("{}: estimated decline to current stops would be {} of equity ({}), limit {}%",
                                          label, share_text(share), fixed_number(after.total_risk, 2),
                                          plain_number(open_cap)));
            }
        }
        if (needs_currency) return currency_check();
        return std::nullopt;
    }
    if (!needs_currency) return std::nullopt;
    if (auto v = data_tests()) return v;
    return currency_check();
}

}  // namespace corvane::risk
