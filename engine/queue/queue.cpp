#include "engine/queue/queue.hpp"

#include <cmath>
#include <stop_token>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "engine/monitor/intake.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kOrders = "orders";

// The in-flight estimate recorded under the id by the order check, as its stored JSON.
std::optional<std::string> estimate_json_for(Engine& e, const std::string& id) {
    std::lock_guard lk(e.in_flight_estimates.mu);
    auto it = e.in_flight_estimates.value.find(id);
    if (it == e.in_flight_estimates.value.end()) return std::nullopt;
    return estimate_json(it->second);
}

bool finite_nonneg(std::optional<double> v) { return v && std::isfinite(*v) && *v >= 0; }
bool finite_pos(std::optional<double> v) { return v && std::isfinite(*v) && *v > 0; }

}  // namespace

// ---- errors ---------------------------------------------------------------------------------

Error error_ea_offline() { return Error{"EA is offline", std::string(errc::kEaOffline)}; }
Error error_expired() {
    return Error{"command expired before the EA picked it up", std::string(errc::kExpired)};
}
Error error_account_changed() {
    return Error{"ACCOUNT_CHANGED: the MetaTrader account changed before the EA picked the command "
                 "up, so it was not sent",
                 std::string(errc::kAccountChanged)};
}
Error error_no_ack(std::string_view id) {
    return Error{fmt::format("EA received the command but no ACK arrived; check positions (comment "
                             "qz-{})",
                             id),
                 std::string(errc::kNoAck)};
}
Error error_database(std::string_view text) {
    return Error{fmt::format("database error: {}", text), std::string(errc::kDatabase)};
}
Error error_blocked(std::string_view code, std::string_view ack_text) {
    return Error{fmt::format("blocked by risk manager: {}", ack_text), std::string(code)};
}

// ---- reply channel --------------------------------------------------------------------------

bool ReplyChannel::deliver(Reply reply) {
    {
        std::lock_guard lk(mu);
        if (!is_listening || closed || value) return false;
        value = std::move(reply);
    }
    cv.notify_all();
    return true;
}

void ReplyChannel::close() {
    {
        std::lock_guard lk(mu);
        closed = true;
    }
    cv.notify_all();
}

bool ReplyChannel::listening() const {
    std::lock_guard lk(const_cast<std::mutex&>(mu));
    return is_listening && !closed;
}

// ---- ids, online ----------------------------------------------------------------------------

std::string format_command_id(std::int64_t epoch_ms, std::uint32_t counter) {
    if (epoch_ms < 0) epoch_ms = 0;
    return fmt::format("{:x}{:03x}", static_cast<std::uint64_t>(epoch_ms), counter & 0xFFFu);
}

std::string new_command_id(Engine& e) {
    std::uint32_t c = e.command_counter.fetch_add(1, std::memory_order_relaxed);
    return format_command_id(e.clock->now_ms(), c);
}

bool ea_online(const Engine& e) {
    std::optional<SteadyTime> at;
    {
        std::lock_guard lk(e.heartbeat.mu);
        if (e.heartbeat.value) at = e.heartbeat.value->at;
    }
    if (!at) return false;
    auto now = e.clock->steady_now();
    auto age = now > *at ? now - *at : SteadyTime::duration::zero();
    return age <= e.durations.online_window;
}

std::size_t queued_count(Engine& e) {
    std::lock_guard lk(e.queue_mu);
    return e.queue.order.size();
}

// ---- rows -----------------------------------------------------------------------------------

Status update_command_state(sql::Db& db, std::string_view id, std::string_view st,
                            const std::optional<std::string>& ack, std::int64_t now) {
    return db.run(
        "UPDATE commands SET state = ?2, completed_at = ?3, ack = COALESCE(?4, ack) WHERE id = ?1",
        id, st, now, ack);
}

std::string_view fill_state_text(FillState s) {
    switch (s) {
        case FillState::Filled: return "filled";
        case FillState::Partial: return "partial";
        case FillState::Placed: return "placed";
        case FillState::Reported: return "reported";
    }
    return "reported";
}

Status update_command_fill(sql::Db& db, std::string_view id, const Fill& f) {
    return db.run(
        "UPDATE commands SET filled_lots = ?2, remaining_lots = ?3, fill_state = ?4, ticket = ?5, "
        "placed_misses = 0 WHERE id = ?1",
        id, f.filled_lots, f.remaining_lots, fill_state_text(f.state), f.ticket);
}

std::optional<Fill> fill_from_reply(const Reply& r, double ordered_lots) {
    if (!r.ok()) return std::nullopt;
    Fill f;
    if (auto t = field_text(r.fields, wire::kTicket)) {
        if (auto v = read_i64(trim_unicode(*t)); v && *v > 0) f.ticket = *v;
    }
    if (auto d = field_text(r.fields, "DEAL")) {
        std::string deal(trim_unicode(*d));
        if (!deal.empty() && deal != "0") f.deal = deal;
    }
    auto fs = field_text(r.fields, "FILL_STATE");
    if (fs == wire::kFillFilled) f.state = FillState::Filled;
    else if (fs == wire::kFillPartial) f.state = FillState::Partial;
    else if (fs == wire::kFillPlaced) f.state = FillState::Placed;
    else f.state = FillState::Reported;

    double lots = ordered_lots;
    if (auto l = field_f64(r.fields, "LOTS"); finite_nonneg(l)) lots = *l;
    switch (f.state) {
        case FillState::Placed: {
            f.filled_lots = 0;
            auto rem = field_f64(r.fields, "REMAINING_LOTS");
            f.remaining_lots = finite_pos(rem) ? *rem : lots;
            break;
        }
        case FillState::Reported:
            f.filled_lots = lots;
            f.remaining_lots = 0;
            break;
        case FillState::Filled:
        case FillState::Partial: {
            auto filled = field_f64(r.fields, "FILLED_LOTS");
            f.filled_lots = finite_pos(filled) ? *filled : lots;
            f.remaining_lots = std::max(0.0, lots - f.filled_lots);
            auto rem = field_f64(r.fields, "REMAINING_LOTS");
            if (finite_nonneg(rem)) f.remaining_lots = *rem;
            break;
        }
    }
    return f;
}

Status publish_command_state(Engine& e, bool trade, std::string_view id, std::string_view source,
                             std::string_view wire_line, std::string_view st, const Reply* reply) {
    if (!trade) return {};
    if (st != state::kQueued) {
        std::optional<std::string> ack;
        if (reply) ack = reply->raw;
        auto db = e.db.lock();
        if (auto r = update_command_state(*db, id, st, ack, e.clock->now_ms()); !r)
            return std::unexpected(error_database(r.error().message));
    }
    if (st == state::kExpired) {
        LOG_WARN(kOrders,
                 "{} ({}) expired: the EA did not pick it up within 10 s (is MetaTrader connected?)",
                 wire_line, source);
    } else if (st == state::kUnknown) {
        LOG_ERROR(kOrders,
                  "{} ({}): the EA took the order but no reply arrived. Check MetaTrader for an "
                  "order with comment qz-{}.",
                  wire_line, source, id);
    } else if (st == state::kRejected) {
        std::string why = reply ? fmt::format("{} {}", reply->kind, reply->detail.value_or(""))
                                : std::string(" ");
        LOG_WARN(kOrders, "MetaTrader rejected {} ({}): {}", wire_line, source, why);
    }
    emit_engine_event(e, CommandEvent{std::string(id), std::string(source), std::string(wire_line),
                                      std::string(st),
                                      reply ? std::optional<Reply>(*reply) : std::nullopt});
    return {};
}

// ---- requests -------------------------------------------------------------------------------

Outcome engine_request(Engine& e, const EngineCommand& command, std::string_view source) {
    // Trade kinds take the pre-trade path (engine/path/pretrade.hpp).
    return engine_request_checked(e, command, source);
}

Outcome engine_send(Engine& e, const EngineCommand& command, std::string_view source) {
    return engine_queue_and_await(e, command, source);
}

Outcome engine_queue_and_await(Engine& e, const EngineCommand& command, std::string_view source,
                               std::optional<std::string> given_id,
                               std::optional<StopRepair> stop_repair, std::stop_token stop) {
    const std::string id = given_id ? *given_id : new_command_id(e);
    const std::string wire_line = encode_command(command, id);
    const bool trade = is_trade_kind(command);
    const auto* order = std::get_if<cmd::Order>(&command);

    auto duplicate = [&] {
        return Error{fmt::format("a command with the id {} is already waiting; this one was not sent",
                                 id),
                     std::string(errc::kDuplicateId)};
    };
    if (given_id) {
        std::lock_guard lk(e.queue_mu);
        if (e.queue.pending.contains(id)) return std::unexpected(duplicate());
    }

    if (trade) {
        int repair = 0;
        if (order && stop_repair) repair = static_cast<int>(*stop_repair);
        std::optional<std::string> estimate;  // in-flight estimate JSON, when one was recorded
        if (order) estimate = estimate_json_for(e, id);
        auto db = e.db.lock();
        auto r = db->run(
            "INSERT INTO commands (id, source, wire, state, created_at, in_flight_est, stop_repair) "
            "VALUES (?1, ?2, ?3, 'queued', ?4, ?5, ?6)",
            id, source, wire_line, e.clock->now_ms(), estimate, repair);
        if (!r) return std::unexpected(error_database(r.error().message));
    }

    std::optional<std::string> account = engine_account(e);
    if (!account) account = heartbeat_account(e);
    if (account) {
        std::string t(trim_unicode(*account));
        account = t.empty() ? std::nullopt : std::optional<std::string>(t);
    }

    auto chan = std::make_shared<ReplyChannel>();
    SteadyTime deadline;
    {
        std::lock_guard lk(e.queue_mu);
        if (e.queue.pending.contains(id)) {
            // Another caller queued the same id in the meantime: refuse rather than replace.
            if (trade) {
                auto db = e.db.lock();
                (void)update_command_state(*db, id, state::kExpired,
                                           std::string("refused: the id was already waiting"),
                                           e.clock->now_ms());
            }
            return std::unexpected(duplicate());
        }
        PendingCommand p;
        p.reply = chan;
        p.wire = wire_line;
        p.source = std::string(source);
        p.trade = trade;
        p.account = account;
        p.queued_at = e.clock->steady_now();
        p.pickup_limit = e.durations.pickup_limit;
        deadline = p.queued_at + e.durations.pickup_limit + e.durations.reply_wait;
        e.queue.order.push_back(id);
        e.queue.pending.emplace(id, std::move(p));
    }
    (void)publish_command_state(e, trade, id, source, wire_line, state::kQueued, nullptr);

    // Wait for a reply, the channel closing, the deadline or a stop request.
    std::optional<Reply> reply;
    bool stopped = false;
    {
        std::stop_callback on_stop(stop, [&] {
            std::lock_guard lk(chan->mu);
            chan->cv.notify_all();
        });
        std::unique_lock cl(chan->mu);
        for (;;) {
            if (chan->value || chan->closed) break;
            if (stop.stop_requested()) {
                stopped = true;
                break;
            }
            auto now = e.clock->steady_now();
            if (now >= deadline) break;
            // Bounded so that a clock moved without wake_waiters() is still noticed.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            chan->cv.wait_for(cl, std::min(left, std::chrono::milliseconds(200)));
        }
        if (chan->value) reply = std::move(chan->value);
    }

    if (!reply && stopped) {
        // The caller went away: the command stays queued; a reply to it is a late reply.
        std::lock_guard lk(e.queue_mu);
        std::lock_guard cl(chan->mu);
        chan->is_listening = false;
        if (chan->value) {
            reply = std::move(chan->value);
        } else {
            return std::unexpected(Error{"the wait for the Expert Advisor's reply was cancelled",
                                         "CANCELLED"});
        }
    }

    if (!reply) {
        std::optional<PendingCommand> taken;
        {
            std::lock_guard lk(e.queue_mu);
            if (auto it = e.queue.pending.find(id); it != e.queue.pending.end()) {
                taken = std::move(it->second);
                e.queue.pending.erase(it);
            }
            // A reply handed over in the instant the deadline passed is still taken.
            std::lock_guard cl(chan->mu);
            chan->is_listening = false;
            if (chan->value) reply = std::move(chan->value);
            if (!reply && taken && !taken->dispatched && !taken->account_changed)
                std::erase(e.queue.order, id);
        }
        if (!reply) {
            if (taken && taken->account_changed && !taken->dispatched) {
                if (trade) {
                    const std::string ack =
                        "ACCOUNT_CHANGED: another MetaTrader account was connected before the EA "
                        "picked it up; never sent to either account";
                    {
                        auto db = e.db.lock();
                        if (auto r = update_command_state(*db, id, state::kExpired, ack,
                                                          e.clock->now_ms());
                            !r)
                            return std::unexpected(error_database(r.error().message));
                    }
                    LOG_WARN(kOrders, "{} ({}) was not sent: {}", wire_line, source, ack);
                    emit_engine_event(e, CommandEvent{id, std::string(source), wire_line,
                                                      std::string(state::kExpired), std::nullopt});
                }
                return std::unexpected(error_account_changed());
            }
            const bool unknown = !taken || taken->dispatched;
            std::string_view st = unknown ? state::kUnknown : state::kExpired;
            if (auto r = publish_command_state(e, trade, id, source, wire_line, st, nullptr); !r)
                return std::unexpected(r.error());
            return std::unexpected(unknown ? error_no_ack(id) : error_expired());
        }
    }

    // A reply arrived (an ERR reply too). Its figures and lists reach the engine's state first.
    apply_reply(e, *reply);
    std::string_view st = reply->ok() ? state::kDone : state::kRejected;
    if (order) {
        if (auto fill = fill_from_reply(*reply, order->lots)) {
            {
                auto db = e.db.lock();
                if (auto r = update_command_fill(*db, id, *fill); !r)
                    LOG_ERROR(kOrders,
                              "{} ({}): the fill couldn't be written to the order log ({}); its "
                              "stop is still checked",
                              wire_line, source, r.error().message);
            }
            if (fill->state == FillState::Placed) {
                st = state::kPlaced;
                LOG_WARN(kOrders,
                         "{} ({}): MetaTrader accepted the order (#{}) but hasn't filled it yet; the "
                         "app follows it in MetaTrader's list",
                         wire_line, source, fill->ticket.value_or(0));
            } else if (fill->state == FillState::Partial) {
                LOG_WARN(kOrders, "{} ({}): filled {} of {} lots; the rest is not sent again",
                         wire_line, source, format_wire_number(fill->filled_lots),
                         format_wire_number(fill->filled_lots + fill->remaining_lots));
            }
        }
    }
    if (auto r = publish_command_state(e, trade, id, source, wire_line, st, &*reply); !r) {
        LOG_ERROR(kOrders,
                  "{} ({}): MetaTrader answered ({}) but the order log couldn't record it ({}); its "
                  "stop is still checked",
                  wire_line, source, st, r.error().message);
        emit_engine_event(e, CommandEvent{id, std::string(source), wire_line, std::string(st), *reply});
    }
    return std::move(*reply);
}

}  // namespace corvane::engine
