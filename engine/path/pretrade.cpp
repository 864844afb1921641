#include "engine/path/pretrade.hpp"

#include <cmath>
#include <mutex>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "engine/queue/in_flight.hpp"
#include "engine/risk/blackout_store.hpp"
#include "engine/risk/order_check.hpp"
#include "engine/risk/snapshot_check.hpp"
#include "engine/risk/stop_change.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/status/status.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kOrders = "orders";
constexpr std::string_view kPretrade = "PRETRADE_CHECK_FAILED";

Error refusal(std::string_view code, std::string message) { return Error{std::move(message), std::string(code)}; }

const date::time_zone* zone_of(const Engine& e) {
    if (e.zone.empty()) return nullptr;
    try {
        return date::locate_zone(e.zone);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// "{kind} {message}" trimmed.
std::string reply_reason(const Reply& r) {
    std::string s = fmt::format("{} {}", r.kind, r.detail.value_or(""));
    return std::string(trim_unicode(s));
}

bool positive(double v) { return std::isfinite(v) && v > 0; }

struct SnapshotResult {
    std::optional<TerminalSnapshot> snapshot;
    std::optional<Error> refused;
};

// The order check: a fresh snapshot of the order's symbol, the halts it may have set, the checks
// against it. On success the snapshot and the id to send under.
struct OrderCheck {
    std::optional<Error> refused;
    std::optional<TerminalSnapshot> snapshot;
    std::string id;
};

OrderCheck order_check(Engine& e, const cmd::Order& order, const EngineCommand& command,
                       std::string_view source, const std::optional<std::string>& given_id,
                       const settings::RiskLimits& limits, bool measuring, std::int64_t now) {
    OrderCheck out;
    cmd::Snapshot probe{order.symbol, std::monostate{}};
    if (measuring) probe.probe = cmd::OrderProbe{order.side, order.lots, order.sl_points};
    auto sent = engine_send(e, EngineCommand{probe}, source);
    if (!sent) {
        out.refused = refusal(kPretrade, fmt::format("no snapshot from terminal ({})", sent.error().message));
        return out;
    }
    if (!sent->ok()) {
        out.refused = refusal(kPretrade, fmt::format("terminal refused snapshot: {}", reply_reason(*sent)));
        return out;
    }
    auto snap = parse_snapshot_reply(*sent);
    if (!snap || snap->incomplete) {
        out.refused = refusal(kPretrade, "snapshot was incomplete");
        return out;
    }
    if (measuring) {
        if (auto r = check_snapshot_account(e, *snap)) {
            out.refused = *r;
            return out;
        }
    }
    if (snap->bid && snap->ask) {
        PreTradeQuote q;
        q.point_usable = snap->spec && snap->spec->point > 0 && snap->spec->spread.has_value();
        q.point = snap->spec ? snap->spec->point : 0;
        q.spread_known = snap->spec && snap->spec->spread.has_value();
        q.spread = (snap->spec && snap->spec->spread) ? *snap->spec->spread : 0;
        q.bid = *snap->bid;
        q.ask = *snap->ask;
        q.at_ms = now;
        std::lock_guard lk(e.pretrade_quotes.mu);
        e.pretrade_quotes.value.insert_or_assign(order.symbol, q);
        e.pretrade_quotes.value.insert_or_assign(snap->symbol, q);
    }
    auto today = today_state(e);
    if (!today) {
        out.refused = today.error();
        return out;
    }
    const AccountState rs = risk_state(e);
    if (today->loss_halted) {
        out.refused = refusal("DAILY_LOSS_LIMIT", "daily loss limit reached");
        return out;
    }
    if (rs.max_loss_halted) {
        out.refused = refusal("MAX_LOSS_LIMIT", "maximum loss reached");
        return out;
    }
    if (rs.weekly_halted) {
        out.refused = refusal("WEEKLY_LOSS_LIMIT", "weekly loss limit reached");
        return out;
    }
    auto challenge = risk::challenge_inputs(e.challenge, engine_account(e));
    // Unattended orders count the orders sent moments ago that the terminal does not list yet.
    risk::InflightLoader inflight = [&e](const TerminalSnapshot& s, const std::optional<risk::LimitedLiveContext>& live)
        -> Result<risk::InflightMerge> {
        auto orders = load_inflight_orders(e);
        if (!orders) return std::unexpected(orders.error());
        std::optional<std::pair<std::string, std::vector<std::int64_t>>> ll;
        if (live) ll = std::make_pair(live->name, live->tickets);
        auto merged = merge_inflight_orders(s, *orders, ll);
        risk::InflightMerge out{std::move(merged.snapshot), live, inflight_note(merged.counted)};
        if (out.live) out.live->tickets = std::move(merged.limited_live_tickets);
        return out;
    };
    if (auto v = risk::check_against_snapshot(command, limits, today->start_equity, *snap, source, std::nullopt,
                                              now, challenge, inflight)) {
        out.refused = *v;
        return out;
    }
    for (const auto& note :
         risk::cap_unknowns(command, *snap, order.lots, limits.max_margin_pct, limits.max_notional_x)) {
        LOG_WARN(kOrders, "{} order sent. {}", source, fmt::format("{} not checked: {}", note.label, note.message));
    }
    out.id = given_id ? *given_id : new_command_id(e);
    record_estimate(e, out.id, command, *snap);
    out.snapshot = std::move(snap);
    return out;
}

// The stop-change check of a Modify with a stop loss while a risk cap is on.
std::optional<Error> stop_change_check(Engine& e, const cmd::Modify& m, const EngineCommand& command,
                                       std::string_view source, const settings::RiskLimits& limits,
                                       std::int64_t now) {
    const std::string symbol = active_chart_symbol(e).value_or("*");
    cmd::Snapshot probe{symbol, cmd::ModifyProbe{m.ticket, *m.stop_loss}};
    auto still = [](std::string msg) {
        return refusal(kPretrade, fmt::format("{}; closing the position is still possible", msg));
    };
    auto sent = engine_send(e, EngineCommand{probe}, source);
    if (!sent) return still(fmt::format("no snapshot from the terminal before the stop change ({})", sent.error().message));
    if (!sent->ok()) {
        if (sent->kind == "SYMBOL_NOT_FOUND" && symbol == "*")
            return refusal("EA_CAPABILITY_MISSING",
                           fmt::format("moving the stop of ticket #{} to {}: checking a stop change needs Gantrel "
                                       "3.03 or newer; update Gantrel to v3.03 from the app",
                                       m.ticket, risk::plain_number(*m.stop_loss)));
        return still(fmt::format("terminal refused the snapshot before the stop change: {}", reply_reason(*sent)));
    }
    auto snap = parse_snapshot_reply(*sent);
    if (!snap || snap->incomplete) return still("the snapshot before the stop change was incomplete");
    if (auto r = check_snapshot_account(e, *snap)) return r;
    if (auto v = risk::check_stop_change(command, *snap, limits, now)) return *v;
    return std::nullopt;
}

// Marks today's challenge day traded after a successful order.
void mark_challenge_day(Engine& e, std::int64_t now) {
    auto c = e.challenge.get();
    if (!c || c->state.status != "active" || c->state.days.empty()) return;
    const std::string key =
        risk::challenge_day_of(now, c->rules.zone, c->rules.reset_hour * 60 + c->rules.reset_minute);
    auto& last = c->state.days.back();
    if (last.day != key || last.traded) return;
    last.traded = true;
    e.challenge.set(*c);
    std::function<void(const risk::Challenge&)> listener;
    {
        std::lock_guard lk(e.challenge_listener.mu);
        listener = e.challenge_listener.value;
    }
    if (listener) listener(*c);
}

}  // namespace

std::optional<Error> check_snapshot_account(const Engine& e, const TerminalSnapshot& snap) {
    auto account = engine_account(e);
    if (account && *account == snap.account) return std::nullopt;
    return refusal(kPretrade, fmt::format("the snapshot came from account {} but orders go to {}; nothing was sent",
                                          snap.account, account ? *account : std::string("no account yet")));
}

void record_estimate(Engine& e, const std::string& id, const EngineCommand& command, const TerminalSnapshot& snap,
                     std::optional<std::string> cap) {
    const auto* order = std::get_if<cmd::Order>(&command);
    if (!order) return;
    std::optional<double> risk, margin, notional, point;
    if (snap.order_measure && snap.order_measure->status == RiskStatus::Ok && snap.order_measure->risk) {
        risk = snap.order_measure->risk;
    } else if (snap.spec && order->sl_points != 0 && positive(snap.spec->point) && positive(snap.spec->tick_size) &&
               positive(snap.spec->tick_value)) {
        risk = order->lots * (snap.spec->point * order->sl_points / snap.spec->tick_size) * snap.spec->tick_value;
    }
    if (snap.spec && snap.spec->margin_per_lot) margin = *snap.spec->margin_per_lot * order->lots;
    if (snap.spec) {
        double price = snap.ask ? *snap.ask : (snap.bid ? *snap.bid : 0);
        if (positive(snap.spec->tick_size) && positive(price) && positive(snap.spec->tick_value))
            notional = price * order->lots * snap.spec->tick_value / snap.spec->tick_size;
        if (positive(snap.spec->point)) point = snap.spec->point;
    }
    Estimate est;
    est.account = snap.account;
    est.risk = risk;
    est.margin = margin;
    est.notional = notional;
    est.base = snap.quote_base;
    est.profit = snap.quote_profit_ccy;
    est.margin_ccy = snap.quote_margin_ccy;
    est.calc = snap.quote_calc;
    est.cap = std::move(cap);
    est.at_ms = now_ms();
    est.point = point;
    store_estimate(e, id, std::move(est));
}

void engine_set_challenge(Engine& e, std::optional<risk::Challenge> challenge) { e.challenge.set(std::move(challenge)); }

Error record_blocked_command(Engine& e, const EngineCommand& command, std::string_view source, const Error& refused,
                             std::optional<std::string> given_id) {
    const std::string id = given_id ? *given_id : new_command_id(e);
    const std::string wire_line = encode_command(command, id);
    const std::string ack = fmt::format("{}: {}", refused.code, refused.message);
    {
        auto db = e.db.lock();
        auto r = db->run(
            "INSERT INTO commands (id, source, wire, state, created_at, completed_at, ack)\n"
            "             VALUES (?1, ?2, ?3, 'blocked', ?4, ?4, ?5)",
            id, source, wire_line, e.clock->now_ms(), ack);
        if (!r) return error_database(r.error().message);
    }
    LOG_WARN(kOrders, "Order blocked by the risk manager ({}): {} — {}", source, wire_line, ack);
    emit_engine_event(e, CommandEvent{id, std::string(source), wire_line, std::string(state::kBlocked), std::nullopt});
    return error_blocked(refused.code, ack);
}

Outcome engine_request_checked(Engine& e, const EngineCommand& command, std::string_view source,
                               std::optional<std::string> id, std::optional<StopRepair> stop_repair) {
    if (!is_trade_kind(command)) {
        if (!ea_online(e)) return std::unexpected(error_ea_offline());
        return engine_queue_and_await(e, command, source, std::move(id), stop_repair);
    }
    std::lock_guard order_guard(e.order_lock);
    const auto limits = engine_risk_limits(e);
    const std::int64_t now = e.clock->now_ms();
    auto blocked = [&](const Error& r) -> Outcome {
        return std::unexpected(record_blocked_command(e, command, source, r, id));
    };

    Result<std::vector<risk::Blackout>> blackouts;
    {
        auto db = e.db.lock();
        blackouts = risk::load_blackouts(*db, now);
    }
    if (!blackouts) return std::unexpected(error_database(blackouts.error().message));
    auto today = today_state(e);
    if (!today) return std::unexpected(today.error());
    const AccountState rs = risk_state(e);

    if (auto v = risk::check_new_order(command, limits, risk::today_flags(*today), risk::account_flags(rs), *blackouts,
                                       now, zone_of(e)))
        return blocked(*v);
    auto challenge = risk::challenge_inputs(e.challenge, engine_account(e));
    if (auto v = risk::challenge_checks(challenge, command, nullptr, now)) return blocked(*v);
    const auto* order = std::get_if<cmd::Order>(&command);
    if (order) {
        if (auto r = entry_gate(e)) return blocked(Error{r->message, r->code});
    }
    if (!ea_online(e)) return std::unexpected(error_ea_offline());

    const bool measuring = limits.max_open_risk_pct > 0 || limits.max_currency_risk_pct > 0;
    std::optional<std::string> send_id = id;
    std::optional<TerminalSnapshot> snap;
    const auto* modify = std::get_if<cmd::Modify>(&command);
    if (modify && modify->stop_loss && measuring) {
        if (auto r = stop_change_check(e, *modify, command, source, limits, now)) return blocked(*r);
    } else if (order) {
        // From its snapshot to its place in the queue the order is "being prepared": a poll that
        // arrives meanwhile waits a few milliseconds for it (the dispatch).
        struct Preparing {
            std::atomic<int>& n;
            bool on = true;
            explicit Preparing(std::atomic<int>& c) : n(c) { ++n; }
            void done() {
                if (on) --n;
                on = false;
            }
            ~Preparing() { done(); }
        } preparing(e.preparing_orders);
        auto checked = order_check(e, *order, command, source, id, limits, measuring, now);
        if (checked.refused) {
            if (checked.refused->code == errc::kDatabase) return std::unexpected(*checked.refused);
            return blocked(*checked.refused);
        }
        send_id = checked.id;
        snap = std::move(checked.snapshot);
    }

    auto outcome = engine_queue_and_await(e, command, source, send_id, order ? stop_repair : std::nullopt);
    if (order && outcome && outcome->ok()) {
        mark_challenge_day(e, now);
        auto fill_state = field_text(outcome->fields, "FILL_STATE");
        if (order->sl_points != 0 && fill_state != std::optional<std::string>("PLACED")) {
            std::optional<std::pair<std::uint32_t, double>> stop;
            if (snap) {
                if (auto q = pretrade_quote(e, order->symbol); q && q->point_usable) stop = {order->sl_points, q->point};
            }
            record_stop_check(e, *outcome, order->symbol, order->side, protection_source_tag(source, stop_repair),
                              stop);
        }
    }
    return outcome;
}

}  // namespace corvane::engine
