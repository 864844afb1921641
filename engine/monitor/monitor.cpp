#include "engine/monitor/monitor.hpp"

#include <cmath>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/monitor/intake.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/challenge_check.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/wire/protocol.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kOrders = "orders";
constexpr const char* kLog = "corvane_engine::monitor";
constexpr std::string_view kSource = "risk";

constexpr std::string_view kPlacedNotFound =
    "PLACED_NOT_FOUND: MetaTrader accepted the order but it is neither open, working nor in the recent "
    "history; check MetaTrader";

// The monitor's own commands: no risk check, and a shutdown ends the wait.
Outcome send(Engine& e, const EngineCommand& command, const std::stop_token& stop) {
    return engine_queue_and_await(e, command, kSource, std::nullopt, std::nullopt, stop);
}

Result<std::vector<PlacedCommand>> read_placed(Engine& e) {
    auto db = e.db.lock();
    auto r = list_placed_commands(*db);
    if (!r) LOG_WARN(kLog, "the placed orders couldn't be read for the follow-up ({})", r.error().message);
    return r;
}

void notify_challenge_listener(Engine& e, const risk::Challenge& c) {
    std::function<void(const risk::Challenge&)> listener;
    {
        std::lock_guard lk(e.challenge_listener.mu);
        listener = e.challenge_listener.value;
    }
    if (listener) listener(c);
}

}  // namespace

// ---- flatten checks -------------------------------------------------------------------------

std::optional<Emergency> daily_flatten_check(Engine& e) {
    const auto limits = engine_risk_limits(e);
    std::optional<std::pair<std::string, std::string>> copy;  // account, day
    {
        std::lock_guard lk(e.day.mu);
        DayTracker& t = e.day.value;
        if (t.loss_halted && limits.flatten_on_daily_loss && !t.flatten_started && !t.account.empty()) {
            t.flatten_started = true;
            copy.emplace(t.account, t.day);
        }
    }
    if (!copy) return std::nullopt;
    return start_emergency_close(
        e, copy->first, EmergencyTrigger::DailyLoss, "daily:" + copy->second,
        fmt::format("today's loss reached the {}% daily limit", risk::plain_number(limits.daily_loss_limit_pct)));
}

std::optional<Emergency> challenge_flatten_check(Engine& e) {
    const std::int64_t now = e.clock->now_ms();
    if (!risk::active_challenge(e.challenge, risk::challenge_account(e))) return std::nullopt;
    std::string reason;
    auto changed = e.challenge.update([&](risk::Challenge& c) {
        const auto& rules = c.rules;
        if (c.state.status != "active") return false;
        if (!(rules.auto_flatten_pct > 0)) return false;
        auto day = risk::challenge_day_record(c, now);
        if (!day) return false;
        if (c.state.flattened_day == day->day) return false;
        if (!(rules.daily_loss_pct > 0)) return false;
        if (!c.state.equity) return false;
        double reference = day->start_balance;
        if (rules.daily_basis == risk::DailyBasis::Equity) reference = day->start_equity;
        else if (rules.daily_basis == risk::DailyBasis::Higher)
            reference = std::max(day->start_balance, day->start_equity);
        const double base = rules.daily_of_day_start ? reference : c.start_balance;
        const double limit = rules.daily_loss_pct * base / 100.0;
        const double loss = reference - *c.state.equity;
        if (loss < rules.auto_flatten_pct * limit / 100.0 - 0.000000001) return false;
        reason = fmt::format("today's loss {:.2f} reached {}% of the challenge's {:.2f} daily limit", loss,
                             risk::plain_number(rules.auto_flatten_pct), limit);
        c.state.flattened_day = day->day;
        return true;
    });
    if (!changed) return std::nullopt;
    notify_challenge_listener(e, *changed);
    return start_emergency_close(e, changed->account, EmergencyTrigger::Challenge,
                                 "challenge:" + changed->state.flattened_day, reason);
}

// ---- placed-order follow-up -----------------------------------------------------------------

std::optional<std::string_view> wire_symbol(std::string_view wire_line) {
    auto first = wire_line.find(wire::kSep);
    if (first == std::string_view::npos) return std::nullopt;
    auto rest = wire_line.substr(first + 1);
    auto second = rest.find(wire::kSep);
    return second == std::string_view::npos ? rest : rest.substr(0, second);
}

void placed_followup(Engine& e, std::stop_token stop) {
    // 1. A full list when something is placed or a protection check is still open.
    bool open_check = false;
    for (const auto& c : load_protection_checks(e))
        if (c.state != CheckState::Acknowledged) open_check = true;
    bool any_placed = false;
    if (auto placed = read_placed(e)) any_placed = !placed->empty();
    if (any_placed || open_check)
        (void)send(e, cmd::Positions{std::nullopt, Scope::All}, stop);

    // 2. The recent history of the missed orders' symbols.
    {
        auto placed = read_placed(e);
        if (!placed) return;
        std::vector<std::string> symbols;
        bool any_missed = false;
        for (const auto& c : *placed) {
            if (c.placed_misses < 2) continue;
            any_missed = true;
            auto sym = wire_symbol(c.wire);
            if (!sym) continue;
            if (symbols.empty() || symbols.back() != *sym) symbols.emplace_back(*sym);
        }
        if (!any_missed) return;
        for (const auto& s : symbols) {
            if (stop.stop_requested()) return;
            (void)send(e, cmd::History{s, 2}, stop);
        }
    }

    // 3. Give up on what is still missing.
    if (stop.stop_requested()) return;
    const std::int64_t now = e.clock->now_ms();
    auto placed = read_placed(e);
    if (!placed) return;
    for (const auto& c : *placed) {
        if (c.placed_misses < 2) continue;
        int changed = 0;
        {
            auto db = e.db.lock();
            auto r = db->run(
                "UPDATE commands SET state = 'unknown', completed_at = ?2, ack = ?3 || ' (comment qz-' || id || "
                "'). Reply: ' || COALESCE(ack, '') WHERE id = ?1 AND state = 'placed'",
                c.id, now, kPlacedNotFound);
            if (!r) {
                LOG_WARN(kLog, "the missing order {} couldn't be marked unknown ({})", c.id, r.error().message);
                continue;
            }
            changed = db->changes();
        }
        if (changed == 0) continue;
        LOG_ERROR(kOrders,
                  "{} : MetaTrader accepted order #{} but neither its list nor its history shows it. Check "
                  "MetaTrader (comment qz-{}).",
                  c.wire, c.ticket, c.id);
        publish_command_row(e, c.id);
    }
}

// ---- positions without a stop ---------------------------------------------------------------

std::vector<NoStopPosition> positions_without_stop(const std::vector<FieldMap>& rows) {
    std::vector<NoStopPosition> out;
    for (const auto& r : rows) {
        auto type = r.find("TYPE");
        if (type == r.end() || (type->second != wire::kBuy && type->second != wire::kSell)) continue;
        if (auto sl = r.find("SL"); sl != r.end()) {
            auto v = read_trimmed_f64(sl->second);
            if (v && std::isfinite(*v) && *v > 0) continue;
        }
        auto ticket_text = r.find(wire::kTicket);
        if (ticket_text == r.end()) continue;
        auto ticket = read_trimmed_i64(ticket_text->second);
        if (!ticket || *ticket <= 0) continue;
        auto sym = r.find("SYMBOL");
        out.push_back({type->second, *ticket, sym == r.end() ? std::string() : sym->second});
    }
    return out;
}

void report_positions_without_stop(Engine& e, std::stop_token stop) {
    // 1. The gate moves before anything is sent: a failed request also waits the full minute.
    {
        std::lock_guard lk(e.monitor_instant.mu);
        const auto now = e.clock->steady_now();
        if (now < e.monitor_instant.value || now - e.monitor_instant.value < std::chrono::seconds(60)) return;
        e.monitor_instant.value = now;
    }
    // 2-3. The open positions.
    auto reply = send(e, cmd::Positions{std::nullopt, Scope::Open}, stop);
    if (!reply) return;
    auto view = positions_view(*reply);
    if (!view) return;
    const std::string& account = view->account;
    // 4. Positions the stop guard owns.
    std::set<std::int64_t> guarded;
    {
        auto db = e.db.lock();
        if (auto checks = protection_checks_of(*db, account))
            for (const auto& c : *checks) guarded.insert(c.ticket);
    }
    // 5.
    const auto without = positions_without_stop(*view->rows);
    std::set<std::int64_t> tickets;
    for (const auto& p : without) tickets.insert(p.ticket);
    // 6. The told set.
    std::vector<const NoStopPosition*> fresh;
    {
        std::lock_guard lk(e.told_positions.mu);
        auto& told = e.told_positions.value;
        if (view->complete) {
            for (auto it = told.begin(); it != told.end();) {
                if (it->first == account && !tickets.contains(it->second)) it = told.erase(it);
                else ++it;
            }
        }
        for (const auto& p : without) {
            if (guarded.contains(p.ticket)) continue;
            if (told.insert({account, p.ticket}).second) fresh.push_back(&p);
        }
    }
    // 7. Forget the stored rows of positions now with a stop or closed.
    if (view->complete) {
        auto db = e.db.lock();
        auto r = in_transaction(*db, [&]() -> Status {
            std::vector<std::int64_t> stored;
            {
                auto st = db->prepare("SELECT ticket FROM no_stop_told WHERE account = ?1");
                if (!st) return std::unexpected(st.error());
                st->bind(1, account);
                for (;;) {
                    auto has = st->step();
                    if (!has) return std::unexpected(has.error());
                    if (!*has) break;
                    stored.push_back(st->int64(0));
                }
            }
            for (auto t : stored) {
                if (tickets.contains(t)) continue;
                if (auto d = db->run("DELETE FROM no_stop_told WHERE account = ?1 AND ticket = ?2", account, t); !d)
                    return d;
            }
            return {};
        });
        if (!r)
            LOG_WARN(kOrders, "couldn't forget the positions now with a stop or closed ({})",
                     error_database(r.error().message).message);
    }
    // 8. Remember the newly reported ones.
    if (!fresh.empty()) {
        std::int64_t told_at = corvane::now_ms();
        if (told_at < 0) told_at = 0;
        auto db = e.db.lock();
        auto r = in_transaction(*db, [&]() -> Status {
            for (const auto* p : fresh)
                if (auto w = db->run("INSERT OR IGNORE INTO no_stop_told (account, ticket, told_at) VALUES (?1, ?2, ?3)",
                                     account, p->ticket, told_at);
                    !w)
                    return w;
            return {};
        });
        if (!r)
            LOG_WARN(kOrders,
                     "couldn't save that positions without a stop were reported ({}); they may be reported again "
                     "after a restart",
                     error_database(r.error().message).message);
    }
    // 9.
    for (const auto* p : fresh)
        publish_risk_event(e, "UNPROTECTED_ANY",
                           fmt::format("Ticket #{} {} {} has no stop loss at the broker. Add one with Edit SL/TP "
                                       "(Trade page or MetaTrader), or close it if that isn't meant. The app "
                                       "doesn't change it.",
                                       p->ticket, p->type, p->symbol));
}

// ---- the tick and its schedule --------------------------------------------------------------

void risk_monitor_tick(Engine& e, const MonitorSteps& steps, std::stop_token stop) {
    if (!ea_online(e)) return;
    (void)send(e, cmd::Account{}, stop);
    if (stop.stop_requested()) return;
    std::optional<Emergency> started = daily_flatten_check(e);
    if (!started) started = challenge_flatten_check(e);
    if (steps.emergency_step) steps.emergency_step(e, std::move(started));
    if (stop.stop_requested()) return;
    placed_followup(e, stop);
    if (stop.stop_requested()) return;
    if (steps.stop_guard) steps.stop_guard(e);
    if (stop.stop_requested()) return;
    report_positions_without_stop(e, stop);
}

void run_on_schedule(const Clock& clock, std::chrono::milliseconds period, std::stop_token stop,
                     const std::function<bool(std::chrono::nanoseconds)>& sleep, const std::function<void()>& tick) {
    auto due = clock.steady_now();
    while (!stop.stop_requested()) {
        const auto now = clock.steady_now();
        if (now < due) {
            if (!sleep(due - now)) return;
            continue;
        }
        tick();
        due += period;
    }
}

void risk_monitor_run(Engine& e, const MonitorSteps& steps, std::chrono::milliseconds period,
                      std::stop_token stop, const std::function<bool(std::chrono::nanoseconds)>& sleep) {
    run_on_schedule(*e.clock, period, stop, sleep, [&] { risk_monitor_tick(e, steps, stop); });
}

}  // namespace corvane::engine
