#include "agents/exec_quality/fills.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kTarget = "corvane_agents::exec_quality";

constexpr std::string_view kInsertCheck =
    "INSERT INTO pretrade_checks (at_ms, ticket, symbol, side, items, broken, account_id) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7)";
constexpr std::string_view kRecentChecks =
    "SELECT id, at_ms, ticket, symbol, side, items, account_id FROM pretrade_checks WHERE at_ms >= ?1 ORDER BY at_ms "
    "DESC";
constexpr std::string_view kInsertFill =
    "INSERT OR REPLACE INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, spread_points, "
    "account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view kRecentFills =
    "SELECT ticket, at_ms, symbol, side, expected, price, slip_points, spread_points, account_id FROM trade_fills "
    "WHERE at_ms >= ?1 ORDER BY at_ms DESC";
constexpr std::string_view kFillForTicket =
    "SELECT ticket, at_ms, symbol, side, expected, price, slip_points, spread_points, account_id FROM trade_fills\n"
    "WHERE ticket = ?1 AND (?2 IS NULL OR account_id IS NULL OR account_id = ?2)";
constexpr std::string_view kInsertMood = "INSERT INTO companion_moods (at_ms, mood, note) VALUES (?1, ?2, ?3)";

bool broken_item(const records::CheckItem& item) { return item.state == "no" || item.state == "fail"; }

Result<TradeFill> fill_from_row(const sql::Stmt& st) {
    using namespace records;
    CORVANE_TRY(ticket, row_get_i64(st, 0));
    CORVANE_TRY(at, row_get_i64(st, 1));
    CORVANE_TRY(symbol, row_get_string(st, 2));
    CORVANE_TRY(side, row_get_string(st, 3));
    CORVANE_TRY(expected, row_get_f64(st, 4));
    CORVANE_TRY(price, row_get_f64(st, 5));
    CORVANE_TRY(slip, row_get_f64(st, 6));
    CORVANE_TRY(spread, row_get_opt_f64(st, 7));
    CORVANE_TRY(account, row_get_opt_i64(st, 8));
    TradeFill f;
    f.account_id = *account;
    f.spread_points = *spread;
    f.symbol = std::move(*symbol);
    f.side = std::move(*side);
    f.ticket = *ticket;
    f.at_ms = *at;
    f.expected = *expected;
    f.price = *price;
    f.slip_points = *slip;
    return f;
}

// Every row of a statement bound with since_ms, or the first error.
template <class T, class F>
Result<std::vector<T>> read_since(records::SharedDb& shared, std::string_view text, std::int64_t since_ms, F&& read) {
    auto g = shared.lock();
    CORVANE_TRY(lent, g->lease(text));
    sql::Stmt& st = lent->stmt();
    st.bind(1, since_ms);
    std::vector<T> out;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) return out;
        CORVANE_TRY(row, read(st));
        out.push_back(std::move(*row));
    }
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::string check_items_json(const std::vector<records::CheckItem>& items) {
    JsonWriter w;
    w.begin_array();
    for (const auto& i : items)
        w.begin_object().field("id", i.id).field("rule", i.rule).field("state", i.state).field("detail", i.detail).end_object();
    w.end_array();
    return w.take();
}

Result<std::int64_t> record_pretrade_check(records::SharedDb& shared, std::int64_t at_ms, std::int64_t ticket,
                                           std::optional<std::int64_t> account_id, std::string_view symbol,
                                           std::string_view side, const std::vector<records::CheckItem>& items) {
    const std::string json = check_items_json(items);
    const auto broken = static_cast<std::int64_t>(std::count_if(items.begin(), items.end(), broken_item));
    auto g = shared.lock();
    CORVANE_TRY(done, g->run(kInsertCheck, at_ms, ticket, symbol, side, json, broken, account_id));
    (void)done;
    return g->last_insert_rowid();
}

std::vector<PretradeCheck> recent_pretrade_checks(records::SharedDb& shared, std::int64_t since_ms) {
    auto r = read_since<PretradeCheck>(shared, kRecentChecks, since_ms,
                                       [](const sql::Stmt& st) { return trading_day::pretrade_check_from_row(st); });
    return r ? std::move(*r) : std::vector<PretradeCheck>{};
}

RuleKeeping rule_keeping_stats(const std::vector<performance::TradeRow>& trades,
                               const std::vector<PretradeCheck>& checks) {
    std::map<std::int64_t, std::vector<const PretradeCheck*>> by_ticket;
    for (const auto& c : checks)
        if (c.ticket > 0) by_ticket[c.ticket].push_back(&c);
    RuleKeeping out;
    for (const auto& t : trades) {
        auto it = by_ticket.find(t.ticket);
        if (it == by_ticket.end()) continue;
        const PretradeCheck* check = nullptr;
        for (const auto* c : it->second)
            if (!c->account_id || *c->account_id == t.account_id) {
                check = c;
                break;
            }
        if (!check) continue;
        const double result = t.profit + t.swap + t.commission;
        const bool any_broken = std::any_of(check->items.begin(), check->items.end(), broken_item);
        if (!any_broken) {
            ++out.kept_trades;
            out.kept_net += result;
            if (result > 0) ++out.kept_wins;
            continue;
        }
        ++out.broken_trades;
        out.broken_net += result;
        if (result > 0) ++out.broken_wins;
        for (const auto& item : check->items) {
            if (!broken_item(item)) continue;
            auto rule = std::find_if(out.broken_rules.begin(), out.broken_rules.end(),
                                     [&](const BrokenRule& b) { return b.rule == item.rule; });
            if (rule == out.broken_rules.end()) {
                out.broken_rules.push_back(BrokenRule{item.rule, 0, 0});
                rule = std::prev(out.broken_rules.end());
            }
            ++rule->count;
            rule->net += result;
        }
    }
    std::stable_sort(out.broken_rules.begin(), out.broken_rules.end(), [](const BrokenRule& a, const BrokenRule& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.net < b.net;
    });
    return out;
}

std::optional<std::string> rule_keeping_text(const RuleKeeping& s) {
    if (s.kept_trades + static_cast<std::uint64_t>(s.broken_trades) == 0) return std::nullopt;
    std::string out = fmt::format("With every rule kept: {} trade{}, {:+.2f}. With a rule broken: {} trade{}, {:+.2f}.",
                                  s.kept_trades, plural(s.kept_trades), s.kept_net, s.broken_trades,
                                  plural(s.broken_trades), s.broken_net);
    if (!s.broken_rules.empty()) {
        const auto& top = s.broken_rules.front();
        out += fmt::format(" Broken most: \"{}\" ({}\u00d7, {:+.2f}).", top.rule, top.count, top.net);
    }
    return out;
}

double fill_slip_points(std::string_view side, double expected, double price, double point) {
    if (!(point > 0)) return 0;
    const double sign = text::iequals_ascii(side, "buy") ? 1.0 : -1.0;
    return text::round_dp((price - expected) * sign / point, 1);
}

Status record_trade_fill(records::SharedDb& shared, const TradeFill& f) {
    auto refuse = [](std::string_view what, double v) {
        return fail(fmt::format("The fill can't be recorded: its {} ({}) isn't a finite number.", what,
                                text::number_text(v)));
    };
    if (!std::isfinite(f.expected)) return refuse("expected price", f.expected);
    if (!std::isfinite(f.price)) return refuse("fill price", f.price);
    if (!std::isfinite(f.slip_points)) return refuse("slippage", f.slip_points);
    if (f.spread_points && !std::isfinite(*f.spread_points)) return refuse("spread", *f.spread_points);
    auto g = shared.lock();
    return g->run(kInsertFill, f.ticket, f.at_ms, f.symbol, f.side, f.expected, f.price, f.slip_points,
                  f.spread_points, f.account_id);
}

std::vector<TradeFill> recent_trade_fills(records::SharedDb& shared, std::int64_t since_ms) {
    auto r = read_since<TradeFill>(shared, kRecentFills, since_ms, fill_from_row);
    return r ? std::move(*r) : std::vector<TradeFill>{};
}

std::optional<TradeFill> fill_for_ticket(records::SharedDb& shared, std::int64_t ticket,
                                         std::optional<std::int64_t> account_id) {
    auto g = shared.lock();
    auto lent = g->lease(kFillForTicket);
    if (!lent) return std::nullopt;
    sql::Stmt& st = lent->stmt();
    st.bind(1, ticket);
    st.bind(2, account_id);
    auto more = st.step();
    if (!more || !*more) return std::nullopt;
    auto f = fill_from_row(st);
    if (!f) return std::nullopt;
    return std::move(*f);
}

std::optional<std::string> slippage_summary_text(const std::vector<TradeFill>& fills) {
    if (fills.empty()) return std::nullopt;
    double total = 0;
    std::size_t worse = 0, better = 0;
    const TradeFill* worst = &fills.front();
    for (const auto& f : fills) {
        total += f.slip_points;
        if (f.slip_points > 0) ++worse;
        if (f.slip_points < 0) ++better;
        if (std::strong_order(f.slip_points, worst->slip_points) >= 0) worst = &f;
    }
    const std::size_t n = fills.size();
    const double avg = total / static_cast<double>(n);
    const char* direction = avg > 0 ? "against you" : avg < 0 ? "in your favour" : "";
    std::string out = fmt::format("{} order{}: average slippage {:.1f} points {} ({} worse than the quote, {} better, {} exact).",
                                  n, plural(n), std::fabs(avg), direction, worse, better, n - worse - better);
    if (worst->slip_points > 0)
        out += fmt::format(" Worst: {:.1f} points on {} {}.", worst->slip_points, worst->side, worst->symbol);
    for (std::size_t at; (at = out.find("points  (")) != std::string::npos;) out.erase(at + 6, 1);
    return out;
}

Result<std::int64_t> record_mood(records::SharedDb& shared, std::int64_t at_ms, std::string_view mood,
                                 std::string_view note) {
    const std::string cut = text::truncate_chars(note, 300);
    auto g = shared.lock();
    CORVANE_TRY(done, g->run(kInsertMood, at_ms, mood, cut));
    (void)done;
    return g->last_insert_rowid();
}

}  // namespace corvane::exec_quality
