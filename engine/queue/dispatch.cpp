#include "engine/queue/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "engine/queue/queue.hpp"
#include "core/json/json.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::dispatch";

// Only a command the Expert Advisor was handed (or whose outcome a restart left open) can take a late
// reply; a row that was never sent, was refused or already has its outcome keeps what it has.
bool takes_late_reply(std::string_view s) { return s == state::kDispatched || s == state::kUnknown; }

// Entries whose caller went away and that are older than the whole wait: taken out of the map.
struct Pruned {
    std::string id;
    std::string wire;
    std::string source;
    bool trade = false;
    bool dispatched = false;
};

std::vector<Pruned> prune_abandoned(Engine& e, SteadyTime now) {
    std::vector<Pruned> out;
    const auto limit = e.durations.pickup_limit + e.durations.reply_wait;
    for (auto it = e.queue.pending.begin(); it != e.queue.pending.end();) {
        auto& p = it->second;
        bool old = now > p.queued_at && now - p.queued_at > limit;
        if (old && (!p.reply || !p.reply->listening())) {
            out.push_back(Pruned{it->first, p.wire, p.source, p.trade, p.dispatched});
            std::erase(e.queue.order, it->first);
            it = e.queue.pending.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

// A poll that finds the queue empty while a checked order is between its snapshot and its place in
// the queue waits for it, a few milliseconds at most: the terminal's follow-up poll right after the
// snapshot reply then takes the order instead of it waiting a whole poll interval. The wire
// protocol is unchanged; the poll is only answered a little later.
constexpr auto kHoldForOrder = std::chrono::milliseconds(25);
constexpr auto kQueueGrace = std::chrono::milliseconds(3);  // from the end of the checks to the queue

void wait_for_prepared_order(Engine& e) {
    if (e.preparing_orders.load() == 0) return;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> prepared_at;
    for (;;) {
        {
            std::lock_guard lk(e.queue_mu);
            if (!e.queue.order.empty()) return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= kHoldForOrder) return;
        if (e.preparing_orders.load() == 0) {
            if (!prepared_at) prepared_at = now;
            else if (now - *prepared_at >= kQueueGrace) return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void late_reply(Engine& e, const Reply& reply, const std::string& id) {
    LOG_WARN(kLog, "late ACK for {}", id);
    std::optional<CommandRow> row;
    {
        auto db = e.db.lock();
        auto r = command_by_id(*db, id);
        if (!r || !*r) return;
        row = std::move(**r);
    }
    if (!takes_late_reply(row->state)) {
        static constexpr std::string_view kFinal[] = {state::kDone, state::kPlaced, state::kRejected,
                                                      state::kDoneLate, state::kRejectedLate};
        if (std::find(std::begin(kFinal), std::end(kFinal), row->state) != std::end(kFinal))
            LOG_WARN(kLog, "a second reply to command {} ({}) is ignored", id, row->state);
        else
            LOG_ERROR(kLog,
                      "the Expert Advisor answered command {} which is {} and was never handed to it; "
                      "the row is kept as it is and no stop check starts",
                      id, row->state);
        return;
    }

    // Order lines: BUY|sym|lots|... or SELL|sym|lots|...
    std::optional<Fill> fill;
    {
        std::vector<std::string_view> parts;
        std::string_view w = row->wire;
        std::size_t start = 0;
        for (;;) {
            auto bar = w.find(wire::kSep, start);
            parts.push_back(w.substr(start, bar == std::string_view::npos ? w.npos : bar - start));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        if (parts.size() >= 3 && (parts[0] == wire::kBuy || parts[0] == wire::kSell)) {
            if (auto lots = read_f64(trim_unicode(parts[2]))) fill = fill_from_reply(reply, *lots);
        }
    }
    std::string_view new_state = (fill && fill->state == FillState::Placed) ? state::kPlaced
                                 : reply.ok()                               ? state::kDoneLate
                                                                            : state::kRejectedLate;
    {
        auto db = e.db.lock();
        if (auto r = update_command_state(*db, id, new_state, reply.raw, e.clock->now_ms()); !r)
            LOG_ERROR(kLog, "failed to record the late reply to {}: {}", id,
                      error_database(r.error().message).message);
        if (fill) {
            if (auto r = update_command_fill(*db, id, *fill); !r)
                LOG_ERROR(kLog, "failed to record the fill of {}: {}", id,
                          error_database(r.error().message).message);
        }
    }
    // The stop check of an order that filled after its caller stopped waiting.
    if (reply.ok() && new_state != state::kPlaced) {
        if (auto req = order_stop_request(row->wire)) {
            std::optional<double> point;
            std::optional<StopRepair> flag;
            {
                auto db = e.db.lock();
                if (auto est = db->query_text("SELECT in_flight_est FROM commands WHERE id = ?1", id);
                    est && *est) {
                    if (auto read = read_estimate(**est)) point = read->point;
                }
                if (auto sr = db->query_int("SELECT stop_repair FROM commands WHERE id = ?1", id); sr && *sr) {
                    if (**sr == 1) flag = StopRepair::LeadApproved;
                    if (**sr == 2) flag = StopRepair::StrategyApproved;
                }
            }
            if (!point) {
                if (auto q = pretrade_quote(e, req->symbol); q && q->point_usable) point = q->point;
            }
            std::optional<std::pair<std::uint32_t, double>> stop;
            if (point && std::isfinite(*point) && *point > 0) stop = std::make_pair(req->points, *point);
            record_stop_check(e, reply, req->symbol, req->sell ? Side::Sell : Side::Buy,
                              protection_source_tag(row->source, flag), stop);
        }
    }
    emit_engine_event(e, CommandEvent{id, row->source, row->wire, std::string(new_state), reply});
}

}  // namespace

void record_ea_refused(Engine& e, EaRefused refused) {
    std::lock_guard lk(e.refused.mu);
    e.refused.value = std::make_pair(e.clock->steady_now(), std::move(refused));
}

std::optional<std::string> dispatch_next_command(Engine& e, std::string_view account,
                                                 std::string_view version, std::string_view chart,
                                                 std::string_view platform) {
    const std::string acc(account);
    {
        std::lock_guard lk(e.refused.mu);
        if (e.refused.value && e.refused.value->second.account == acc &&
            (e.refused.value->second.chart.empty() || e.refused.value->second.chart == chart))
            e.refused.value.reset();
    }
    {
        std::lock_guard lk(e.instances.mu);
        EaInstanceSeen seen;
        seen.at = e.clock->steady_now();
        if (!version.empty()) seen.version = std::string(version);
        seen.platform = platform.empty() ? std::string("MT4") : std::string(platform);
        e.instances.value.insert_or_assign(std::make_pair(acc, std::string(chart)), std::move(seen));
    }
    bool bound_now = false;
    {
        std::lock_guard lk(e.binding.mu);
        if (!e.binding.value) {
            if (!acc.empty()) {
                e.binding.value = AccountBinding{acc, false};
                bound_now = true;
            }
        } else if (e.binding.value->account != acc) {
            return std::nullopt;
        }
    }
    if (bound_now) notify_binding_listener(e, acc, std::string(platform));
    {
        std::lock_guard lk(e.heartbeat.mu);
        e.heartbeat.value = Heartbeat{acc, e.clock->steady_now()};
    }

    wait_for_prepared_order(e);

    std::optional<std::string> id;
    std::string wire_line;
    bool trade = false;
    std::vector<Pruned> pruned;
    {
        std::lock_guard lk(e.queue_mu);
        const auto now = e.clock->steady_now();
        while (!e.queue.order.empty()) {
            std::string front = std::move(e.queue.order.front());
            e.queue.order.pop_front();
            auto it = e.queue.pending.find(front);
            if (it == e.queue.pending.end()) continue;
            auto& p = it->second;
            auto age = now > p.queued_at ? now - p.queued_at : SteadyTime::duration::zero();
            if (age > p.pickup_limit) continue;  // stays in the map; its waiter ends it as expired
            if (p.account && *p.account != acc) {
                p.account_changed = true;
                if (p.reply) {
                    p.reply->close();
                    p.reply.reset();
                }
                continue;
            }
            p.dispatched = true;
            wire_line = p.wire;
            trade = p.trade;
            id = std::move(front);
            break;
        }
        pruned = prune_abandoned(e, now);
    }

    for (const auto& p : pruned) {
        std::string_view st = p.dispatched ? state::kUnknown : state::kExpired;
        if (auto r = publish_command_state(e, p.trade, p.id, p.source, p.wire, st, nullptr); !r)
            LOG_ERROR(kLog, "failed to record the end of abandoned command {}: {}", p.id,
                      r.error().message);
    }

    if (!id) return std::nullopt;

    if (trade) {
        Status r;
        {
            // The row that says a trade left for the terminal is synced to disk before the line goes
            // (with it, every earlier commit in the log, the queued row included).
            auto db = e.db.lock();
            r = db->exec("PRAGMA synchronous = FULL");
            if (r)
                r = db->run("UPDATE commands SET state = 'dispatched', dispatched_at = ?2 WHERE id = ?1",
                            *id, e.clock->now_ms());
            (void)db->exec("PRAGMA synchronous = NORMAL");
        }
        if (!r) {
            LOG_ERROR(kLog, "failed to record dispatch of {}: {}", *id,
                      error_database(r.error().message).message);
            // Never hand out a trade command whose row does not say it was sent: its caller ends
            // it as expired, which is then the truth.
            std::lock_guard lk(e.queue_mu);
            if (auto it = e.queue.pending.find(*id); it != e.queue.pending.end())
                it->second.dispatched = false;
            return std::nullopt;
        }
    }
    return fmt::format("{}{}|{}", wire::kDispatchMark, *id, wire_line);
}

void process_ack(Engine& e, std::string_view payload) {
    auto parsed = parse_reply(payload);
    if (auto* err = std::get_if<ReplyError>(&parsed)) {
        LOG_WARN(kLog, "unparseable ACK ({}): {}", cut_chars(payload, 200), err->text());
        return;
    }
    Reply reply = std::move(std::get<Reply>(parsed));

    if (!reply.req_id) {
        if (auto acc = field_text(reply.fields, "ACCOUNT")) {
            auto bound = engine_account(e);
            if (bound && *bound != *acc) return;
        }
        if (reply.kind == wire::kTickKind) {
            TickEvent t;
            t.symbol = field_text(reply.fields, "SYMBOL").value_or("");
            t.bid = field_f64(reply.fields, "BID");
            t.ask = field_f64(reply.fields, "ASK");
            t.time = field_text(reply.fields, "TIME");
            emit_engine_event(e, std::move(t));
        } else {
            emit_engine_event(e, UnsolicitedEvent{std::move(reply)});
        }
        return;
    }

    const std::string id = *reply.req_id;
    {
        std::lock_guard lk(e.queue_mu);
        auto it = e.queue.pending.find(id);
        if (it != e.queue.pending.end()) {
            auto chan = it->second.reply;
            if (chan && chan->listening()) {
                e.queue.pending.erase(it);
                chan->deliver(reply);
                return;
            }
            e.queue.pending.erase(it);
        }
    }
    late_reply(e, reply, id);
}

}  // namespace corvane::engine
