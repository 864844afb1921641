#include "engine/guard/stop_guard.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/guard/emergency_close.hpp"
#include "engine/monitor/intake.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kOrders = "orders";
constexpr std::string_view kSource = "protect";
constexpr std::int64_t kMaxTries = 3;
constexpr std::int64_t kUnconfirmedRecheckMs = 60'000;

bool guarded_source(std::string_view s) {
    return text::iequals_ascii(s, "strategy_approved") || text::iequals_ascii(s, "lead_approved") ||
           text::iequals_ascii(s, "auto");
}

std::string who_opened(std::string_view source) {
    if (text::iequals_ascii(source, "lead_approved")) return "you approved it from the Lead's idea";
    if (text::iequals_ascii(source, "strategy_approved")) return "you approved it from a strategy card";
    return "auto mode opened it";
}

std::string reply_error_text(const Reply& r) {
    return std::string(text::trim(fmt::format("{} {}", r.kind, r.detail.value_or(""))));
}

// The account's row for the ticket, read afresh (a failed read gives nothing).
std::optional<ProtectionCheck> reread(Engine& engine, const std::string& account, std::int64_t ticket) {
    auto db = engine.db.lock();
    auto rows = protection_checks_of(*db, account);
    if (!rows) return std::nullopt;
    for (auto& r : *rows)
        if (r.ticket == ticket) return std::move(r);
    return std::nullopt;
}

void write(Engine& engine, const ProtectionCheck& c) {
    auto db = engine.db.lock();
    if (auto r = save_protection_check(*db, c); !r)
        LOG_ERROR(kOrders, "failed to update the stop check for ticket {}: {}", c.ticket,
                  error_database(r.error().message).message);
}

// Re-reads the row and, when it is still there, changes and writes it. Whether it was there.
template <class F>
bool update_row(Engine& engine, const std::string& account, std::int64_t ticket, F&& change) {
    auto row = reread(engine, account, ticket);
    if (!row) return false;
    change(*row);
    write(engine, *row);
    return true;
}

// What MetaTrader's list says about the ticket.
enum class ListSays { NoStop, HasStop, Gone, Unconfirmed };

ListSays read_list(const Outcome& out, std::int64_t ticket) {
    if (!out) return ListSays::Unconfirmed;
    auto view = positions_view(*out);
    if (!view) return ListSays::Unconfirmed;
    for (const auto& row : *view->rows) {
        auto t = row.find("TICKET");
        auto type = row.find("TYPE");
        if (t == row.end() || type == row.end() || (type->second != "BUY" && type->second != "SELL")) continue;
        if (read_trimmed_i64(t->second) != ticket) continue;
        auto sl = row.find("SL");
        std::optional<double> stop = sl == row.end() ? std::nullopt : read_trimmed_f64(sl->second);
        return stop && std::isfinite(*stop) && *stop > 0 ? ListSays::HasStop : ListSays::NoStop;
    }
    return view->complete ? ListSays::Gone : ListSays::Unconfirmed;
}

void repair(Engine& engine, const ProtectionCheck& c, std::int64_t now) {
    auto out = engine_request(engine, cmd::Modify{c.ticket, *c.sl_price, std::nullopt}, kSource);
    std::string t;
    if (out && out->ok()) {
        t = fmt::format("stop set again at {:.5f}; the next list confirms it", *c.sl_price);
    } else if (out) {
        t = fmt::format("MetaTrader refused the stop ({})", reply_error_text(*out));
    } else if (out.error().message.starts_with("blocked by risk manager: ")) {
        // A refusal of the pre-trade checks is a refusal, not a lost answer.
        t = fmt::format("the risk manager refused the stop change ({})", out.error().message);
    } else {
        t = fmt::format("the stop change got no answer ({})", out.error().message);
    }
    LOG_WARN(kOrders, "{}: {}", capitalized_label(c.ticket, c.side, c.symbol), t);
    update_row(engine, c.account, c.ticket, [&](ProtectionCheck& row) {
        row.repair_tries += 1;
        row.repair_next_ms = now + stop_guard_delay_ms(row.repair_tries);
        row.note = t;
    });
}

void close(Engine& engine, const ProtectionCheck& c, std::int64_t now) {
    auto list = engine_send(engine, cmd::Positions{std::nullopt, Scope::Open}, kSource);
    switch (read_list(list, c.ticket)) {
        case ListSays::HasStop:
        case ListSays::Gone: return;
        case ListSays::Unconfirmed:
            update_row(engine, c.account, c.ticket, [&](ProtectionCheck& row) {
                row.repair_next_ms = now + kUnconfirmedRecheckMs;
                row.note = "MetaTrader's list couldn't confirm it is still without a stop; nothing was closed";
            });
            return;
        case ListSays::NoStop: break;
    }

    const std::string d = capitalized_label(c.ticket, c.side, c.symbol);
    auto out = engine_request(engine, cmd::ClosePartial{c.ticket, 1e9}, kSource);
    if (out && out->ok()) {
        update_row(engine, c.account, c.ticket, [&](ProtectionCheck& row) {
            row.close_tries = kMaxTries;
            row.note = "closed: its stop couldn't be set";
        });
        publish_risk_event(engine, "UNPROTECTED_CLOSED",
                           fmt::format("{} was closed: {} and its stop loss couldn't be set after {} tries, so the "
                                       "app closed it rather than leave it without one.",
                                       d, who_opened(c.source), kMaxTries));
        return;
    }
    if (!out && out.error().code == errc::kNoAck) {
        const std::string e = out.error().message;
        update_row(engine, c.account, c.ticket, [&](ProtectionCheck& row) {
            row.close_tries = kMaxTries;
            row.note = fmt::format("the close got no answer ({}); not sent again", e);
        });
        publish_risk_event(engine, "UNPROTECTED_CLOSE_FAILED",
                           fmt::format("{} has no stop loss; the app sent a close but no answer came ({}), so it "
                                       "isn't sent again. Check MetaTrader now.",
                                       d, e));
        return;
    }
    const std::string e = out ? reply_error_text(*out) : out.error().message;
    std::int64_t tries = 0;
    const bool there = update_row(engine, c.account, c.ticket, [&](ProtectionCheck& row) {
        row.close_tries += 1;
        tries = row.close_tries;
        row.repair_next_ms = now + stop_guard_delay_ms(row.close_tries);
        row.note = fmt::format("MetaTrader refused the close ({})", e);
    });
    if (there && tries >= kMaxTries)
        publish_risk_event(engine, "UNPROTECTED_CLOSE_FAILED",
                           fmt::format("{} has no stop loss and couldn't be closed: MetaTrader refused it {} times "
                                       "({}). Close it or set its stop in MetaTrader now.",
                                       d, kMaxTries, e));
}

}  // namespace

std::int64_t stop_guard_delay_ms(std::int64_t tries) {
    if (tries <= 1) return 15'000;
    if (tries == 2) return 60'000;
    return 180'000;
}

void run_stop_guard(Engine& engine) {
    auto account = engine_current_account(engine);
    if (!account) return;
    const std::int64_t now = engine.clock->now_ms();
    std::vector<ProtectionCheck> rows;
    {
        auto db = engine.db.lock();
        auto r = protection_checks_of(*db, *account);
        if (!r) return;
        rows = std::move(*r);
    }
    for (const auto& c : rows) {
        if (c.state != CheckState::Unprotected || !guarded_source(c.source) || now < c.repair_next_ms || !c.sl_price)
            continue;
        if (c.repair_tries < kMaxTries) repair(engine, c, now);
        else if (c.close_tries < kMaxTries) close(engine, c, now);
    }
}

}  // namespace corvane::engine
