#include "agents/exec_quality/report.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/exec_quality/order_journal.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kAccount = "account", kSymbol = "symbol", kSession = "session", kStrategy = "strategy",
                           kSource = "source", kOrderType = "order_type";

std::string sample_of(std::uint32_t n) { return n < 5 ? "too_few" : n < 20 ? "small" : "ok"; }

double cents(double v) { return text::round_dp(v, 2); }
double tenth(double v) { return text::round_dp(v, 1); }
double rate(std::uint32_t part, std::uint32_t whole) { return text::round_dp(part * 100.0 / whole, 1); }

template <class F>
std::optional<double> mean_where(const std::vector<const TradeExecution*>& rows, F&& value) {
    double total = 0;
    std::uint32_t n = 0;
    for (const auto* r : rows)
        if (auto v = value(*r)) {
            total += *v;
            ++n;
        }
    if (n == 0) return std::nullopt;
    return tenth(total / n);
}

std::string currency_key(const TradeExecution& t,
                         const std::map<std::int64_t, std::pair<std::string, std::string>>& names) {
    if (auto it = names.find(t.account_id); it != names.end()) {
        std::string c = text::to_upper_unicode(text::trim(it->second.second));
        if (!c.empty()) return c;
    }
    return "?" + text::i64_to_string(t.account_id);
}

std::string money_text(double v, const std::string& currency) {
    std::string s = fmt::format("{:.2f}", v);
    if (!currency.empty()) s += " " + currency;
    return s;
}

struct KeyLabel {
    std::string key, label;
};

KeyLabel trade_key(std::string_view dim, const TradeExecution& t) {
    if (dim == kAccount) return {text::i64_to_string(t.account_id), t.account_label};
    if (dim == kSymbol) return {t.symbol, t.symbol};
    if (dim == kSession) {
        if (t.session) return {*t.session, *t.session};
        return {"unknown", "Session unknown (broker clock not measured)"};
    }
    if (dim == kStrategy) return {t.strategy_key, t.strategy_label};
    if (dim == kSource) return {t.source, exec_origin_label(t.source)};
    return {t.order_type, order_type_label(t.order_type)};
}

KeyLabel order_key(std::string_view dim, const OrderRow& o) {
    if (dim == kAccount) return {o.account_id ? text::i64_to_string(*o.account_id) : "none", o.account_label};
    if (dim == kSymbol) {
        if (o.symbol) return {*o.symbol, *o.symbol};
        return {"none", "No symbol on the order (closes, changes)"};
    }
    if (dim == kSession) return {o.session, o.session};
    if (dim == kStrategy) return {o.strategy_key, o.strategy_label};
    if (dim == kSource) return {o.source_key, exec_origin_label(o.source_key)};
    return {o.order_type, order_type_label(o.order_type)};
}

// Rows grouped by key: the first label seen, largest groups first, then by label, then by key.
template <class Row, class KeyOf, class Stats>
auto grouped(const std::vector<Row>& rows, KeyOf&& key_of, Stats&& stats) {
    using ByKey = std::map<std::string, std::pair<std::string, std::vector<const Row*>>>;
    ByKey by_key;
    for (const auto& r : rows) {
        KeyLabel kl = key_of(r);
        auto [it, fresh] = by_key.try_emplace(kl.key, std::move(kl.label), std::vector<const Row*>{});
        it->second.second.push_back(&r);
    }
    std::vector<const typename ByKey::value_type*> order;
    for (const auto& e : by_key) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) {
        if (a->second.second.size() != b->second.second.size())
            return a->second.second.size() > b->second.second.size();
        return a->second.first < b->second.first;
    });
    std::vector<decltype(stats(std::string(), std::string(), std::vector<const Row*>{}))> out;
    for (const auto* e : order) out.push_back(stats(e->first, e->second.first, e->second.second));
    return out;
}

void opt(JsonWriter& w, std::string_view key, const std::optional<double>& v) {
    w.key(key);
    if (v) w.value(*v);
    else w.null();
}
void opt(JsonWriter& w, std::string_view key, const std::optional<std::int64_t>& v) {
    w.key(key);
    if (v) w.value(static_cast<long long>(*v));
    else w.null();
}

void write_exit(JsonWriter& w, const ExitGroup& e) {
    w.begin_object().field("kind", e.kind).field("label", e.label).field("trades", e.trades).field("measured", e.measured);
    opt(w, "avg_points", e.avg_points);
    opt(w, "money", e.money);
    w.field("sides", e.sides).end_object();
}

void write_trade_group(JsonWriter& w, const TradeGroup& g) {
    w.begin_object().field("key", g.key).field("label", g.label).field("trades", g.trades).field("sample", g.sample);
    w.field("currency", g.currency);
    opt(w, "net", g.net);
    opt(w, "gross", g.gross);
    opt(w, "costs", g.costs);
    opt(w, "spread", g.spread);
    opt(w, "slippage", g.slippage);
    opt(w, "commission", g.commission);
    opt(w, "swap", g.swap);
    opt(w, "cost_share_pct", g.cost_share_pct);
    w.field("spread_measured", g.spread_measured).field("spread_estimated", g.spread_estimated);
    w.field("spread_missing", g.spread_missing).field("slip_measured", g.slip_measured);
    w.field("stop_exits", g.stop_exits).field("money_missing", g.money_missing);
    opt(w, "avg_entry_spread_points", g.avg_entry_spread_points);
    opt(w, "avg_entry_slip_points", g.avg_entry_slip_points);
    opt(w, "avg_stop_slip_points", g.avg_stop_slip_points);
    opt(w, "avg_idea_shortfall_points", g.avg_idea_shortfall_points);
    w.field("idea_n", g.idea_n).field("exit_slip_measured", g.exit_slip_measured);
    opt(w, "avg_exit_slip_points", g.avg_exit_slip_points);
    w.key("exits").begin_array();
    for (const auto& e : g.exits) write_exit(w, e);
    w.end_array().end_object();
}

void write_order_group(JsonWriter& w, const OrderGroup& g) {
    w.begin_object().field("key", g.key).field("label", g.label).field("orders", g.orders).field("sent", g.sent);
    w.field("sample", g.sample).field("filled", g.filled).field("rejected", g.rejected).field("requotes", g.requotes);
    opt(w, "reject_rate_pct", g.reject_rate_pct);
    opt(w, "requote_rate_pct", g.requote_rate_pct);
    w.field("latency_n", g.latency_n);
    opt(w, "latency_median_ms", g.latency_median_ms);
    opt(w, "latency_p90_ms", g.latency_p90_ms);
    w.field("fill_known", g.fill_known).field("partial", g.partial);
    opt(w, "partial_rate_pct", g.partial_rate_pct);
    w.field("late_or_unknown", g.late_or_unknown);
    opt(w, "late_or_unknown_pct", g.late_or_unknown_pct);
    w.field("waiting", g.waiting).field("blocked", g.blocked).field("never_sent", g.never_sent).end_object();
}

void write_scope(JsonWriter& w, const accounts::ReportScope& s) {
    w.begin_object().field("all", s.all).field("label", s.label).field("detail", s.detail);
    w.field("private_label", s.private_label).field("includes_legacy", s.includes_legacy).key("accounts").begin_array();
    for (const auto& a : s.accounts)
        w.begin_object()
            .field("id", a.id)
            .field("label", a.label)
            .field("private_label", a.private_label)
            .field("currency", a.currency)
            .field("legacy", a.legacy)
            .end_object();
    w.end_array().end_object();
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& exec_dimensions() {
    static const std::vector<std::pair<std::string, std::string>> dims{
        {"account", "Broker / account"}, {"symbol", "Symbol"},        {"session", "Session"},
        {"strategy", "Strategy"},        {"source", "Order source"}, {"order_type", "Order type"},
    };
    return dims;
}

std::vector<ExitGroup> exit_groups(const std::vector<const TradeExecution*>& rows, bool one_symbol, bool one_currency) {
    struct Kind {
        const char *kind, *label, *sides;
    };
    static constexpr Kind kKinds[] = {
        {"stop", "Stop loss", "adverse_only"},
        {"target", "Take profit", "favourable_only"},
        {"partial", "Partial close by the app", nullptr},
        {"close", "Closed by the app", nullptr},
        {"other", "Closed in MetaTrader, by close all, or not known", "none"},
        {"manual", "By hand in MetaTrader", "none"},
    };
    std::vector<ExitGroup> out;
    for (const auto& k : kKinds) {
        ExitGroup g;
        g.kind = k.kind;
        g.label = k.label;
        double slip_total = 0, money_total = 0;
        std::uint32_t with_money = 0;
        for (const auto* r : rows) {
            if (r->exit_kind != k.kind) continue;
            ++g.trades;
            if (r->exit_slip) {
                ++g.measured;
                slip_total += *r->exit_slip;
                if (r->exit_slip_money) {
                    money_total += *r->exit_slip_money;
                    ++with_money;
                }
            }
        }
        if (g.trades == 0) continue;
        if (one_symbol && g.measured > 0) g.avg_points = tenth(slip_total / g.measured);
        if (one_currency && with_money > 0) g.money = cents(money_total);
        g.sides = k.sides ? k.sides : (g.measured > 0 ? "both" : "none");
        out.push_back(std::move(g));
    }
    return out;
}

TradeGroup trade_group_stats(std::string key, std::string label, const std::vector<const TradeExecution*>& rows,
                             const std::map<std::int64_t, std::pair<std::string, std::string>>& account_names) {
    TradeGroup g;
    g.key = std::move(key);
    g.label = std::move(label);
    g.trades = static_cast<std::uint32_t>(rows.size());
    g.sample = sample_of(g.trades);

    std::set<std::string> currencies;
    std::set<std::string> symbols;
    for (const auto* r : rows) {
        currencies.insert(currency_key(*r, account_names));
        symbols.insert(r->symbol);
    }
    const bool one_currency = currencies.size() == 1;
    const bool one_symbol = symbols.size() == 1;
    if (one_currency) {
        const std::string& c = *currencies.begin();
        g.currency = c.starts_with("?") ? std::string() : c;
        double net = 0, gross = 0, costs = 0, spread = 0, slippage = 0, commission = 0, swap = 0;
        bool any_money = false;
        for (const auto* r : rows) {
            net += r->net;
            gross += r->gross;
            costs += r->costs;
            if (r->spread_cost) spread += *r->spread_cost;
            if (r->slippage_cost) slippage += *r->slippage_cost;
            commission += r->commission;
            swap += r->swap;
            if (!r->money_missing) any_money = true;
        }
        g.net = cents(net);
        g.gross = cents(gross);
        g.costs = cents(costs);
        g.spread = cents(spread);
        g.slippage = cents(slippage);
        g.commission = cents(commission);
        g.swap = cents(swap);
        if (*g.gross > 0 && any_money) g.cost_share_pct = text::round_dp(*g.costs / *g.gross * 100.0, 1);
    }
    for (const auto* r : rows) {
        if (r->spread_source == "measured") ++g.spread_measured;
        if (r->spread_source == "estimated") ++g.spread_estimated;
        if (!r->entry_spread) ++g.spread_missing;
        if (r->entry_slip) ++g.slip_measured;
        if (r->stop_slip) ++g.stop_exits;
        if (r->money_missing) ++g.money_missing;
        if (r->idea_shortfall) ++g.idea_n;
        if (r->exit_slip) ++g.exit_slip_measured;
    }
    g.avg_entry_spread_points = mean_where(rows, [](const TradeExecution& r) {
        return r.spread_source == "measured" ? r.entry_spread : std::nullopt;
    });
    g.avg_entry_slip_points = mean_where(rows, [](const TradeExecution& r) { return r.entry_slip; });
    g.avg_stop_slip_points = mean_where(rows, [](const TradeExecution& r) { return r.stop_slip; });
    g.avg_idea_shortfall_points = mean_where(rows, [](const TradeExecution& r) { return r.idea_shortfall; });
    if (one_symbol) g.avg_exit_slip_points = mean_where(rows, [](const TradeExecution& r) { return r.exit_slip; });
    g.exits = exit_groups(rows, one_symbol, one_currency);
    return g;
}

OrderGroup order_group_stats(std::string key, std::string label, const std::vector<const OrderRow*>& rows) {
    OrderGroup g;
    g.key = std::move(key);
    g.label = std::move(label);
    g.orders = static_cast<std::uint32_t>(rows.size());
    std::vector<std::int64_t> latencies;
    for (const auto* r : rows) {
        const std::string& o = r->outcome;
        if (o != "never_sent" && o != "blocked") ++g.sent;
        if (o == "filled") ++g.filled;
        if (o == "rejected" || o == "requote" || r->state == "rejected_late") ++g.rejected;
        if (o == "requote") ++g.requotes;
        if (r->latency_ms) latencies.push_back(*r->latency_ms);
        if (r->order_type == "market" && r->fill_state && *r->fill_state != "reported") ++g.fill_known;
        if (r->order_type == "market" && r->fill_state && *r->fill_state == "partial") ++g.partial;
        if (o == "late" || o == "unknown") ++g.late_or_unknown;
        if (o == "waiting") ++g.waiting;
        if (o == "blocked") ++g.blocked;
        if (o == "never_sent") ++g.never_sent;
    }
    g.sample = sample_of(g.sent);
    if (g.sent > 0) {
        g.reject_rate_pct = rate(g.rejected, g.sent);
        g.requote_rate_pct = rate(g.requotes, g.sent);
        g.late_or_unknown_pct = rate(g.late_or_unknown, g.sent);
    }
    if (g.fill_known > 0) g.partial_rate_pct = rate(g.partial, g.fill_known);
    g.latency_n = static_cast<std::uint32_t>(latencies.size());
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        const auto n = latencies.size();
        auto at = [&](double q) {
            const auto pos = std::min<std::size_t>(n, std::max<std::size_t>(static_cast<std::size_t>(std::ceil(q * n)), 1));
            return latencies[pos - 1];
        };
        g.latency_median_ms = at(0.5);
        g.latency_p90_ms = at(0.9);
    }
    return g;
}

std::string exec_headline(const TradeGroup& total, std::size_t n) {
    if (n == 0) return "No closed trades match these filters.";
    const std::string what = fmt::format("{} closed record{}", n, n == 1 ? "" : "s");
    const std::string note = total.sample == "too_few" ? " Too few to judge: treat it as an example, not a pattern."
                             : total.sample == "small" ? " A small sample: it can change a lot with more trades."
                                                       : "";
    if (total.gross && total.costs) {
        if (*total.gross > 0) {
            // An exact half rounds to the even whole number here, as the figure always has.
            const std::string pct = total.cost_share_pct ? fmt::format("{:.0f}", *total.cost_share_pct) : "?";
            return fmt::format("Costs took {} of {} you made before costs ({}%), over {}.{}",
                               money_text(*total.costs, total.currency), money_text(*total.gross, total.currency), pct,
                               what, note);
        }
        return fmt::format("Before costs these {} made {}; costs added {} to that. There was no edge before costs for "
                           "them to take a share of.{}",
                           what, money_text(*total.gross, total.currency), money_text(*total.costs, total.currency), note);
    }
    return fmt::format("These {} are in more than one currency, so money isn't added up: group by account to see each "
                       "one's costs.{}",
                       what, note);
}

std::string orders_truncated_note(std::size_t limit) {
    return fmt::format("Only the newest {} orders in this period are read: narrow the period to see older ones.", limit);
}

ExecQualityReport exec_quality_breakdown(records::SharedDb& shared, std::vector<std::string> filter_text,
                                         const trade_filter::TradeFilterContext& clock, ExecQualityRows rows,
                                         std::int64_t now_ms, const ExecIndex* index) {
    std::optional<ExecIndex> own;
    if (!index) {
        own = load_exec_index(shared);
        index = &*own;
    }
    ExecQualityReport r;
    r.trades = static_cast<std::uint32_t>(rows.trades.size());
    std::vector<const TradeExecution*> all_trades;
    for (const auto& t : rows.trades) all_trades.push_back(&t);
    r.total = trade_group_stats("all", "All", all_trades, index->account_names);
    for (const auto& [dim, name] : exec_dimensions()) {
        (void)name;
        r.groups[dim] = grouped(
            rows.trades, [&](const TradeExecution& t) { return trade_key(dim, t); },
            [&](const std::string& k, const std::string& l, const std::vector<const TradeExecution*>& g) {
                return trade_group_stats(k, l, g, index->account_names);
            });
        r.order_groups[dim] = grouped(
            rows.orders, [&](const OrderRow& o) { return order_key(dim, o); },
            [&](const std::string& k, const std::string& l, const std::vector<const OrderRow*>& g) {
                return order_group_stats(k, l, g);
            });
    }
    if (!rows.trades.empty() && !r.total.gross) {
        std::vector<std::int64_t> ids;
        for (const auto& t : rows.trades) ids.push_back(t.account_id);
        const auto entries = accounts::scope_accounts(shared, std::move(ids));
        if (auto note = accounts::scope_currency_note(entries).note) r.notes.push_back(std::move(*note));
    }
    if (index->read_error) r.notes.push_back(std::string(kExecRecordsUnreadNote));
    for (auto& n : rows.notes) r.notes.push_back(std::move(n));
    r.headline = exec_headline(r.total, rows.trades.size());
    std::vector<const OrderRow*> all_orders;
    for (const auto& o : rows.orders) all_orders.push_back(&o);
    r.orders_total = order_group_stats("all", "All", all_orders);

    auto check = drift_check(shared, clock, now_ms, *index, load_cost_subjects(shared));
    r.drift = std::move(check.drift);
    r.drift_unmeasured = std::move(check.unmeasured);
    r.order_notes = std::move(rows.order_notes);
    r.filter_text = std::move(filter_text);
    r.scope = accounts::report_scope(shared, clock.account_ids ? accounts::AccountScope::only(*clock.account_ids)
                                                               : accounts::AccountScope::all_accounts());
    r.from_ms = rows.from_ms;
    r.to_ms = rows.to_ms;
    return r;
}

std::string exec_quality_report_json(const ExecQualityReport& r) {
    JsonWriter w;
    w.begin_object().field("trades", r.trades).key("total");
    write_trade_group(w, r.total);
    w.key("groups").begin_object();
    for (const auto& [dim, list] : r.groups) {
        w.key(dim).begin_array();
        for (const auto& g : list) write_trade_group(w, g);
        w.end_array();
    }
    w.end_object().key("orders_total");
    write_order_group(w, r.orders_total);
    w.key("order_groups").begin_object();
    for (const auto& [dim, list] : r.order_groups) {
        w.key(dim).begin_array();
        for (const auto& g : list) write_order_group(w, g);
        w.end_array();
    }
    w.end_object().field("orders_truncated", r.orders_truncated).field("headline", r.headline);
    w.key("drift").begin_array();
    for (const auto& d : r.drift) write_cost_drift(w, d);
    w.end_array();
    w.key("drift_unmeasured").strings(r.drift_unmeasured);
    w.key("notes").strings(r.notes);
    w.key("order_notes").strings(r.order_notes);
    w.key("filter_text").strings(r.filter_text);
    w.key("scope");
    write_scope(w, r.scope);
    opt(w, "from_ms", r.from_ms);
    opt(w, "to_ms", r.to_ms);
    w.end_object();
    return w.take();
}

}  // namespace corvane::exec_quality
