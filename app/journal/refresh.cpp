#include "app/journal/refresh.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <date/tz.h>
#include <fmt/format.h>

#include "agents/accounts/active_account.hpp"
#include "agents/journal/findings.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/journal/journal_sync.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/guard/entry_controls.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/limits.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/text.hpp"

namespace corvane::journal {
namespace {

constexpr const char* kRiskLog = "corvane_desktop_lib::risk";
constexpr const char* kOrdersLog = "corvane_desktop_lib::orders";
constexpr std::int64_t kHourMs = 3'600'000;

std::mutex g_last_mu;
LastSync g_last;

// The one refresh in flight and the callers waiting for its outcome.
struct Flight {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false;
    std::uint64_t generation = 0;
    Result<std::int64_t> outcome = 0;
};
Flight g_flight;

std::optional<std::int64_t> active_account(engine::Engine& engine, records::SharedDb& db,
                                           std::optional<std::string>* login_out = nullptr) {
    const auto login = engine::engine_account(engine);
    if (login_out) *login_out = login;
    auto g = db.lock();
    return accounts::active_account_id_if_login(g.db(), login);
}

Result<std::vector<performance::TradeRow>> streak_trades(records::SharedDb& db, std::optional<std::int64_t> account,
                                                         std::int64_t since_ms) {
    if (account) {
        // The account's trades (the earlier history's among them when the account is that one).
        static const sql::SqlText kOne("t.account_id = ?1 AND t.close_ms >= ?2 AND ");
        return performance::query_trades(db, kOne + performance::active_trade(),
                                         {*account, since_ms, static_cast<std::int64_t>(kStreakTradesMax)});
    }
    static const sql::SqlText kAll("t.close_ms >= ?1 AND ");
    return performance::query_trades(db, kAll + performance::active_trade(),
                                     {since_ms, static_cast<std::int64_t>(kStreakTradesMax)});
}

}  // namespace

LastSync last_journal_sync() {
    std::lock_guard lk(g_last_mu);
    return g_last;
}

void note_journal_sync_success(std::int64_t now_ms) {
    std::lock_guard lk(g_last_mu);
    g_last.ms = std::max<std::int64_t>(now_ms, 0);
    g_last.error.reset();
}

void note_journal_sync_failure(std::string sentence) {
    std::lock_guard lk(g_last_mu);
    g_last.error = std::move(sentence);
}

LossStreak loss_streak(std::span<const performance::TradeRow> trades, std::int64_t now_ms) {
    std::vector<const performance::TradeRow*> kept;
    for (const auto& t : trades)
        if (now_ms - t.seen_ms <= kStreakLookbackMs) kept.push_back(&t);
    std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
        return a->close_ms != b->close_ms ? a->close_ms > b->close_ms : a->id > b->id;
    });
    LossStreak s;
    for (const auto* t : kept) {
        if (t->net() >= 0) break;
        if (t->r && *t->r > -0.1) continue;  // a scratch
        if (s.count++ == 0) s.last_loss_seen_ms = t->seen_ms;
    }
    return s;
}

std::optional<StreakPause> streak_pause(const LossStreak& streak, std::int64_t now_ms) {
    const std::int64_t hours = streak.count >= 6 ? 72 : streak.count >= 4 ? 24 : 0;
    if (!hours || !streak.last_loss_seen_ms) return std::nullopt;
    const std::int64_t until = *streak.last_loss_seen_ms + hours * kHourMs;
    if (until <= now_ms) return std::nullopt;
    return StreakPause{until, fmt::format("{} losing trades in a row ({} h pause)", streak.count, hours)};
}

PauseStep loss_streak_step(const std::optional<StreakPause>& wanted, std::optional<std::int64_t> paused_until_ms,
                           std::string_view pause_reason) {
    const bool marked = pause_reason.find(kStreakMarker) != std::string_view::npos;
    if (wanted) {
        if (paused_until_ms == wanted->until_ms) return PauseStep::Keep;
        // Another pause is never shortened: only a later end replaces it.
        if (paused_until_ms && !marked && *paused_until_ms > wanted->until_ms) return PauseStep::Keep;
        return PauseStep::Set;
    }
    return paused_until_ms && marked ? PauseStep::Lift : PauseStep::Keep;
}

void apply_loss_streak_pause(engine::Engine& engine, records::SharedDb& db, std::int64_t now_ms) {
    bool on = false;
    {
        std::lock_guard lk(engine.limits.mu);
        on = engine.limits.value.loss_streak_pause;
    }
    if (!on) return;
    const auto account = active_account(engine, db);
    auto trades = streak_trades(db, account, now_ms - kStreakLookbackMs);
    if (!trades) {
        // Without the trades nothing is known: a pause in force stays.
        LOG_WARN(kRiskLog, "could not read the trades for the loss-streak check: {}", trades.error().message);
        return;
    }
    std::optional<std::int64_t> until;
    std::string reason;
    {
        std::lock_guard lk(engine.account_state.mu);
        until = engine.account_state.value.paused_until_ms;
        reason = engine.account_state.value.pause_reason;
    }
    const auto wanted = streak_pause(loss_streak(*trades, now_ms), now_ms);
    switch (loss_streak_step(wanted, until, reason)) {
        case PauseStep::Keep:
            return;
        case PauseStep::Set:
            if (auto set = engine::set_entry_pause(engine, true, wanted->until_ms, wanted->reason); !set)
                LOG_WARN(kRiskLog, "could not set the loss-streak pause: {}", set.error().message);
            return;
        case PauseStep::Lift:
            if (auto lift = engine::set_entry_pause(engine, false, 0, ""); !lift)
                LOG_WARN(kRiskLog, "could not lift the loss-streak pause: {}", lift.error().message);
            return;
    }
}

std::optional<std::pair<std::int64_t, std::vector<strategies::Candidate>>> terminal_open_positions(
    engine::Engine& engine, records::SharedDb& db) {
    std::optional<std::string> login;
    const auto account = active_account(engine, db, &login);
    if (!account) return std::nullopt;
    auto reply = engine::engine_request(engine, engine::cmd::Positions{std::string("ALL"), engine::Scope::Open},
                                        "strategies");
    if (!reply || !reply->ok()) return std::nullopt;
    if (auto acc = engine::field_text(reply->fields, "ACCOUNT");
        acc && login && engine::trim_unicode(*acc) != engine::trim_unicode(*login))
        return std::nullopt;
    std::vector<strategies::PositionFields> rows;
    for (const auto& r : reply->records)
        rows.push_back({engine::field_text(r, "TICKET"), engine::field_text(r, "TYPE"), engine::field_text(r, "SYMBOL"),
                        engine::field_text(r, "COMMENT")});
    return std::make_pair(*account, strategies::position_candidates(rows));
}

void reconcile_unknown_orders(const RefreshContext& ctx) {
    const std::int64_t now = ctx.clock ? ctx.clock->now_ms() : corvane::now_ms();
    const auto account = active_account(*ctx.engine, *ctx.history_db);
    if (!account) return;
    std::optional<std::int64_t> pending;
    {
        auto g = ctx.history_db->lock();
        if (auto n = g->query_int("SELECT COUNT(*) FROM strat_intents WHERE state = 'unknown' AND account_id = ?1",
                                  *account))
            pending = n->value_or(0);
        if (!pending || *pending == 0) {
            (void)strategies::backfill_entries_for_filled_intents(g.db(), now);
            return;
        }
    }
    auto positions = terminal_open_positions(*ctx.engine, *ctx.history_db);
    if (!positions) return;
    auto settled = strategies::reconcile_unknown_intents(*ctx.history_db, positions->first, positions->second, now);
    if (!settled) {
        LOG_WARN(kOrdersLog, "unknown orders couldn't be reconciled: {}", settled.error().message);
        return;
    }
    if (!settled->empty() && ctx.emit) ctx.emit("strategies-changed", nullptr);
}

void run_review_findings(const RefreshContext& ctx, const std::vector<performance::TradeRow>& trades) {
    if (trades.empty()) return;
    DetectorSetup setup;
    setup.now_ms = ctx.clock ? ctx.clock->now_ms() : corvane::now_ms();
    setup.zone = ctx.zone;
    std::vector<settings::Session> sessions;
    {
        std::lock_guard lk(ctx.engine->limits.mu);
        sessions = ctx.engine->limits.value.sessions;
    }
    if (!sessions.empty()) {
        const date::time_zone* zone = nullptr;
        if (!ctx.zone.empty()) {
            try {
                zone = date::locate_zone(ctx.zone);
            } catch (...) {
                zone = nullptr;
            }
        }
        setup.in_session = [sessions = std::move(sessions), zone](std::int64_t utc_ms) {
            return std::any_of(sessions.begin(), sessions.end(),
                               [&](const auto& s) { return risk::session_contains(s, utc_ms, zone); });
        };
    }
    detect_trade_findings(*ctx.history_db, setup, trades);
}

namespace {

Result<std::int64_t> run_refresh(const RefreshContext& ctx) {
    const std::int64_t magic = ctx.desk_magic ? ctx.desk_magic() : 0;
    auto outcome = journal_sync(magic, *ctx.engine, *ctx.history_db, 90);
    const std::int64_t now = ctx.clock ? ctx.clock->now_ms() : corvane::now_ms();
    if (!outcome) {
        note_journal_sync_failure(outcome.error().message);
        return std::unexpected(outcome.error());
    }
    note_journal_sync_success(now);
    apply_loss_streak_pause(*ctx.engine, *ctx.history_db, now);
    run_review_findings(ctx, outcome->added);
    reconcile_unknown_orders(ctx);
    return static_cast<std::int64_t>(outcome->added.size());
}

}  // namespace

Result<std::int64_t> journal_refresh(const RefreshContext& ctx) {
    if (!ctx.engine || !ctx.history_db) return fail("MetaTrader is not connected");
    std::unique_lock lk(g_flight.mu);
    if (g_flight.running) {
        const auto gen = g_flight.generation;
        g_flight.cv.wait(lk, [&] { return g_flight.generation != gen; });
        return g_flight.outcome;
    }
    g_flight.running = true;
    lk.unlock();
    Result<std::int64_t> outcome = fail("the journal refresh stopped unexpectedly");
    struct Finish {
        Result<std::int64_t>& outcome;
        ~Finish() {
            std::lock_guard done(g_flight.mu);
            g_flight.running = false;
            g_flight.outcome = outcome;
            ++g_flight.generation;
            g_flight.cv.notify_all();
        }
    } finish{outcome};
    outcome = run_refresh(ctx);
    return outcome;
}

}  // namespace corvane::journal
