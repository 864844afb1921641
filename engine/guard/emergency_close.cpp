#include "engine/guard/emergency_close.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/stop_change.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::emergency";

std::string_view source_of(EmergencyTrigger t) {
    return t == EmergencyTrigger::Challenge ? "challenge" : "risk";
}

std::int64_t now_of(const Engine& engine) { return engine.clock->now_ms(); }

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// "{kind or code} {message}" trimmed.
std::string reply_error_text(const Reply& r) {
    return trimmed(fmt::format("{} {}", r.kind, r.detail.value_or("")));
}

std::vector<OpenPosition> open_positions_of(const Reply& reply) {
    std::vector<OpenPosition> out;
    for (auto& p : risk::read_open_positions(reply.records))
        out.push_back(OpenPosition{p.ticket, std::move(p.symbol), std::move(p.side), p.lots});
    return out;
}

enum class Action { None, CloseAll, CloseRemaining, Verify };

Action choose_action(const Emergency& e, std::int64_t now) {
    switch (e.phase) {
        case EmergencyPhase::Requested: return Action::CloseAll;
        case EmergencyPhase::Closing:
            return now >= e.updated_ms + kCloseSettleMs ? Action::Verify : Action::None;
        case EmergencyPhase::PartiallyClosed:
            if (e.next_ms && now < *e.next_ms) return Action::None;
            if (e.gave_up || !e.remaining || e.remaining->empty()) return Action::Verify;
            return Action::CloseRemaining;
        case EmergencyPhase::OutcomeUnknown:
            return (!e.next_ms || now >= *e.next_ms) ? Action::Verify : Action::None;
        case EmergencyPhase::VerifiedFlat:
        case EmergencyPhase::Resolved: return Action::None;
    }
    return Action::None;
}

void begin_close(Engine& engine, Emergency& e) {
    e.phase = EmergencyPhase::Closing;
    e.attempts += 1;
    e.updated_ms = now_of(engine);
    e.next_ms.reset();
    save_emergency(engine, e);
}

void close_everything(Engine& engine, Emergency& e, std::vector<EmergencyAlert>& alerts) {
    begin_close(engine, e);
    cmd::CloseAll c;
    c.scope = Scope::Open;
    auto out = engine_send(engine, c, source_of(e.trigger));
    if (!out) {
        alerts.push_back(mark_close_unconfirmed(e, out.error().message, now_of(engine)));
        return;
    }
    apply_close_all_reply(e, *out);
    check_emergency_positions(engine, e, alerts);
}

void close_remaining(Engine& engine, Emergency& e, std::vector<EmergencyAlert>& alerts) {
    const std::vector<OpenPosition> tickets = *e.remaining;
    begin_close(engine, e);
    std::optional<std::string> pending;
    for (const auto& p : tickets) {
        auto out = engine_send(engine, cmd::ClosePartial{p.ticket, 1e9}, source_of(e.trigger));
        if (!out) {
            pending = fmt::format("closing #{}: {}", p.ticket, out.error().message);
        } else if (!out->ok()) {
            e.last_error = trimmed(fmt::format("closing #{}: {} {}", p.ticket, out->kind,
                                               out->detail.value_or("")));
        }
    }
    if (pending) {
        alerts.push_back(mark_close_unconfirmed(e, *pending, now_of(engine)));
        return;
    }
    check_emergency_positions(engine, e, alerts);
}

std::string alert_text(const Emergency& e) {
    return fmt::format("{}: {}", trigger_label(e.trigger), e.note);
}

}  // namespace

std::int64_t emergency_retry_delay_ms(std::uint32_t attempts) {
    if (attempts <= 1) return 30'000;
    if (attempts == 2) return 60'000;
    return 120'000;
}

std::optional<std::string> engine_current_account(const Engine& engine) {
    auto a = engine_account(engine);
    if (a && !a->empty()) return a;
    auto h = heartbeat_account(engine);
    if (h && !h->empty()) return h;
    return std::nullopt;
}

std::string counted_positions(std::uint64_t n) {
    return n == 1 ? std::string("1 position") : fmt::format("{} positions", n);
}

std::optional<std::uint32_t> reply_count(const FieldMap& fields, std::string_view key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    std::string_view v = text::trim(it->second);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

void apply_close_all_reply(Emergency& e, const Reply& reply) {
    if (!reply.ok()) {
        e.last_error = trimmed(fmt::format("MetaTrader refused the close: {} {}", reply.kind,
                                           reply.detail.value_or("")));
        return;
    }
    const std::uint32_t closed = reply_count(reply.fields, "CLOSED").value_or(0);
    const std::uint32_t errors = reply_count(reply.fields, "ERRORS").value_or(0);
    const std::uint64_t total = std::uint64_t{closed} + errors;
    e.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFF'FFFFull));
    if (errors > 0) {
        e.last_error = fmt::format("MetaTrader couldn't close {} (error {})", counted_positions(errors),
                                   field_text(reply.fields, "LAST_ERROR").value_or("?"));
    } else {
        e.last_error.reset();
    }
}

EmergencyAlert mark_close_unconfirmed(Emergency& e, std::string_view error, std::int64_t now_ms) {
    e.phase = EmergencyPhase::OutcomeUnknown;
    e.updated_ms = now_ms;
    e.next_ms = now_ms + kUnconfirmedRecheckMs;
    e.last_error = std::string(error);
    e.note = fmt::format(
        "MetaTrader didn't confirm the close ({}). The app checks the open positions in {} s before "
        "trying again.",
        error, kUnconfirmedRecheckMs / 1000);
    return EmergencyAlert{"EMERGENCY_UNKNOWN", alert_text(e)};
}

void check_emergency_positions(Engine& engine, Emergency& e, std::vector<EmergencyAlert>& alerts) {
    auto out = engine_send(engine, cmd::Positions{std::nullopt, Scope::Open}, source_of(e.trigger));
    std::optional<std::string> error;
    if (!out) {
        error = out.error().message;
    } else if (!out->ok() || out->kind != "POSITIONS") {
        error = reply_error_text(*out);
    } else if (auto acc = field_text(out->fields, "ACCOUNT"); !acc || *acc != e.account) {
        error = fmt::format("the list came from account {} instead of {}", acc.value_or("?"), e.account);
    } else if (auto count = field_u64(out->fields, "COUNT"); !count || *count != out->records.size()) {
        error = "the list was incomplete";
    }
    const std::int64_t now = now_of(engine);
    if (error) {
        const std::string f = fmt::format("the open positions couldn't be read: {}", *error);
        if (e.phase == EmergencyPhase::Closing) {
            auto alert = mark_close_unconfirmed(e, f, now);
            e.next_ms = now + kUnreadableRecheckMs;
            e.note = fmt::format(
                "{}: the close was sent but the app couldn't read the open positions to check it ({}). "
                "Checking again shortly.",
                trigger_label(e.trigger), *error);
            alert.message = e.note;
            alerts.push_back(std::move(alert));
        } else {
            e.updated_ms = now;
            e.next_ms = now + kUnreadableRecheckMs;
            e.last_error = f;
        }
        return;
    }

    std::vector<OpenPosition> list = open_positions_of(*out);
    const std::uint64_t n = list.size();
    if (!e.remaining) {
        if (e.total) {
            e.closed = n > *e.total ? 0 : static_cast<std::uint32_t>(*e.total - n);
            e.total = static_cast<std::uint32_t>(std::max<std::uint64_t>(*e.total, n));
        }
    } else {
        std::set<std::int64_t> before, after;
        for (const auto& p : *e.remaining) before.insert(p.ticket);
        for (const auto& p : list) after.insert(p.ticket);
        std::uint32_t gone = 0, fresh = 0;
        for (auto t : before)
            if (!after.contains(t)) ++gone;
        for (auto t : after)
            if (!before.contains(t)) ++fresh;
        e.closed += gone;
        if (e.total) *e.total += fresh;
    }
    e.remaining = std::move(list);
    e.updated_ms = now;

    if (n > 0) {
        e.phase = EmergencyPhase::PartiallyClosed;
        const std::string progress =
            e.total ? fmt::format("Closed {} of {}, {} still open", e.closed, *e.total, n)
                    : fmt::format("{} still open", counted_positions(n));
        if (e.attempts < kMaxCloseAttempts) {
            const std::int64_t delay = emergency_retry_delay_ms(e.attempts);
            e.next_ms = now + delay;
            e.note = fmt::format("{}, retrying in {} s (only the ones still open).", progress, delay / 1000);
            alerts.push_back(EmergencyAlert{"EMERGENCY_PROGRESS", alert_text(e)});
        } else {
            e.next_ms = now + kGaveUpRecheckMs;
            e.note = fmt::format(
                "Couldn't close {}, check MetaTrader. {} after {} tries{}. Close them there; new orders "
                "stay blocked until the account is flat or you acknowledge it.",
                counted_positions(n), progress, e.attempts,
                e.last_error ? fmt::format(" (last error: {})", *e.last_error) : std::string());
            if (!e.gave_up) {
                e.gave_up = true;
                alerts.push_back(EmergencyAlert{"EMERGENCY_FAILED", alert_text(e)});
            }
        }
        return;
    }

    e.phase = EmergencyPhase::VerifiedFlat;
    e.next_ms.reset();
    if (!e.total)
        e.note = "MetaTrader's list shows no open position: the account is flat.";
    else if (*e.total == 0)
        e.note = "MetaTrader's list shows no open position: nothing needed closing.";
    else
        e.note = fmt::format("All {} closed; MetaTrader's list shows no open position.",
                             counted_positions(*e.total));
    alerts.push_back(EmergencyAlert{"EMERGENCY_FLAT", alert_text(e)});
}

void emergency_close_step(Engine& engine, std::optional<Emergency> started) {
    std::unique_lock emergency(engine.emergency_lock, std::try_to_lock);
    if (!emergency.owns_lock()) return;

    std::optional<Emergency> record = std::move(started);
    if (!record) {
        auto account = engine_current_account(engine);
        if (!account) return;
        auto db = engine.db.lock();
        auto stored = read_emergency(*db, *account);
        if (!stored || !*stored) return;
        record = std::move(**stored);
    }
    if (!phase_running(record->phase)) return;

    const Action action = choose_action(*record, now_of(engine));
    if (action == Action::None) return;

    std::vector<EmergencyAlert> alerts;
    {
        std::lock_guard order(engine.order_lock);
        switch (action) {
            case Action::CloseAll: close_everything(engine, *record, alerts); break;
            case Action::CloseRemaining: close_remaining(engine, *record, alerts); break;
            case Action::Verify: check_emergency_positions(engine, *record, alerts); break;
            case Action::None: break;
        }
        save_emergency(engine, *record);
    }
    for (auto& a : alerts) publish_risk_event(engine, std::move(a.code), std::move(a.message));
}

Result<bool> acknowledge_emergency_close(Engine& engine) {
    std::lock_guard emergency(engine.emergency_lock);
    auto account = engine_account(engine);
    if (!account || account->empty()) return false;
    std::optional<Emergency> record;
    {
        auto db = engine.db.lock();
        auto stored = read_emergency(*db, *account);
        if (!stored || !*stored) return false;
        record = std::move(**stored);
    }
    const std::size_t open = record->remaining ? record->remaining->size() : 0;
    const std::string count = counted_positions(open);
    if (phase_running(record->phase)) {
        record->phase = EmergencyPhase::Resolved;
        record->updated_ms = now_of(engine);
        record->next_ms.reset();
        record->note = fmt::format("You acknowledged it with {} still open.", count);
    }
    {
        auto db = engine.db.lock();
        if (auto r = write_emergency(*db, *record); !r) return std::unexpected(error_database(r.error().message));
    }
    LOG_WARN(kLog, "Emergency close acknowledged with {} position(s) still open", open);
    return true;
}

}  // namespace corvane::engine
