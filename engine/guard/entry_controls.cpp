#include "engine/guard/entry_controls.hpp"

#include <fmt/format.h>

#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/blackout_store.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::risk";

std::int64_t wall_ms() {
    const std::int64_t t = corvane::now_ms();
    return t < 0 ? 0 : t;
}

}  // namespace

Result<std::int64_t> engine_add_blackout(Engine& engine, const risk::Blackout& blackout) {
    auto db = engine.db.lock();
    return risk::add_blackout(*db, blackout, wall_ms());
}

Result<std::vector<risk::Blackout>> engine_load_blackouts(Engine& engine) {
    const std::int64_t now = engine.clock->now_ms();
    auto db = engine.db.lock();
    return risk::load_blackouts(*db, now);
}

Result<bool> engine_remove_blackout(Engine& engine, std::int64_t id) {
    auto db = engine.db.lock();
    return risk::remove_blackout(*db, id);
}

std::string blackouts_json(const std::vector<risk::Blackout>& list) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_array();
    for (const auto& b : list) {
        w.begin_object();
        w.key("id"); w.integer(b.id);
        w.key("start_ms"); w.integer(b.start_ms);
        w.key("end_ms"); w.integer(b.end_ms);
        w.key("symbols");
        w.begin_array();
        for (const auto& s : b.symbols) w.string(s);
        w.end_array();
        w.key("reason"); w.string(b.reason);
        w.key("source"); w.string(b.source);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

Status set_entry_pause(Engine& engine, bool on, std::int64_t until_ms, const std::string& reason) {
    std::lock_guard lk(engine.account_state.mu);
    AccountState& s = engine.account_state.value;
    if (s.account.empty()) {
        // Nothing to pause yet: say so rather than report a pause that does not exist.
        if (on)
            return std::unexpected(Error{
                "no MetaTrader account is known yet, so new orders can't be paused; connect MetaTrader first",
                "NO_ACCOUNT"});
        return {};
    }
    bool fresh = false;
    if (on) {
        fresh = !s.paused_until_ms || *s.paused_until_ms != until_ms;
        s.paused_until_ms = until_ms;
        s.pause_reason = reason;
    } else {
        s.paused_until_ms.reset();
        s.pause_reason.clear();
    }
    {
        auto db = engine.db.lock();
        if (auto r = save_account_state(*db, s); !r) {
            engine.account_state_dirty = true;
            return std::unexpected(error_database(r.error().message));
        }
        engine.account_state_dirty = false;
    }
    if (on && fresh) {
        std::string when = risk::local_time_text(until_ms, nullptr, "%a %H:%M");
        if (when.empty()) when = "later";
        std::string message = fmt::format("Paused after {}: new orders resume {}.", reason, when);
        LOG_WARN(kLog, "{}", message);
        emit_engine_event(engine, RiskEvent{"LOSS_STREAK_PAUSE", std::move(message)});
    }
    return {};
}

Result<std::vector<UnresolvedCommand>> unresolved_commands(Engine& engine) {
    auto db = engine.db.lock();
    auto st = db->prepare(fmt::format(
        "SELECT id, source, wire, state, created_at, dispatched_at, ack FROM commands WHERE {} "
        "ORDER BY created_at DESC, id DESC LIMIT ?1",
        kUnresolvedFilter));
    if (!st) return std::unexpected(error_database(st.error().message));
    st->bind(1, std::int64_t{50});
    std::vector<UnresolvedCommand> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(error_database(row.error().message));
        if (!*row) break;
        for (int col : {0, 1, 2, 3, 4})
            if (st->is_null(col))
                return std::unexpected(error_database(
                    fmt::format("Invalid column type Null at index: {}", col)));
        UnresolvedCommand c;
        c.id = st->text(0);
        c.source = st->text(1);
        c.wire = st->text(2);
        c.state = st->text(3);
        c.created_at = st->int64(4);
        if (!st->is_null(5)) c.dispatched_at = st->int64(5);
        if (!st->is_null(6)) c.note = st->text(6);
        const auto bar = c.wire.find('|');
        c.action = c.wire.substr(0, bar);
        if (bar != std::string::npos) {
            const auto next = c.wire.find('|', bar + 1);
            c.target = c.wire.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        }
        c.kind = c.state == "unknown" ? "outcome_unknown" : "never_sent_restart";
        out.push_back(std::move(c));
    }
    return out;
}

std::string unresolved_commands_json(const std::vector<UnresolvedCommand>& list) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_array();
    for (const auto& c : list) {
        w.begin_object();
        w.key("id"); w.string(c.id);
        w.key("source"); w.string(c.source);
        w.key("wire"); w.string(c.wire);
        w.key("action"); w.string(c.action);
        w.key("target"); w.string(c.target);
        w.key("kind"); w.string(c.kind);
        w.key("state"); w.string(c.state);
        w.key("created_at"); w.integer(c.created_at);
        w.key("dispatched_at"); if (c.dispatched_at) w.integer(*c.dispatched_at); else w.null();
        w.key("note"); if (c.note) w.string(*c.note); else w.null();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

Result<bool> review_unresolved_command(Engine& engine, const std::string& id) {
    const std::int64_t now = engine.clock->now_ms();
    auto db = engine.db.lock();
    auto r = db->run(fmt::format("UPDATE commands SET reviewed_at = ?2 WHERE id = ?1 AND {}", kUnresolvedFilter),
                     id, now);
    if (!r) return std::unexpected(error_database(r.error().message));
    return db->changes() > 0;
}

}  // namespace corvane::engine
