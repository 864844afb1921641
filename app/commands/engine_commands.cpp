#include "app/commands/engine_commands.hpp"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "app/commands/trade_commands.hpp"
#include "agents/accounts/active_account.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/approach.hpp"
#include "app/terms/terms.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/limits.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/status/status.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"
#include "engine/wire/text.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/status/status.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using settings::Settings;

constexpr const char* kLog = "corvane_desktop_lib::commands";
// The lots of a full close: far above any position size, so the Expert Advisor closes it all.
constexpr double kWholePositionLots = 1000000000.0;

Result<Json> ordered(const std::string& text) { return shell::json_text_answer(text); }

// An engine outcome as the UI sees it: the Expert Advisor's reply (OK and ERR alike) as data, an
// engine error as its sentence.
Result<Json> reply_answer(const engine::Outcome& outcome) {
    if (!outcome) return std::unexpected(Error{outcome.error().message, outcome.error().code});
    return ordered(engine::reply_json_text(*outcome));
}

Result<Json> send_manual(const EngineContext& ctx, const engine::EngineCommand& command) {
    return reply_answer(engine::engine_request(*ctx.engine, command, "manual"));
}

Result<engine::Side> read_side(const Args& a) {
    auto text = a.text("side");
    if (!text) return std::unexpected(text.error());
    if (*text == "BUY") return engine::Side::Buy;
    if (*text == "SELL") return engine::Side::Sell;
    return std::unexpected(
        a.invalid("side", fmt::format("unknown variant `{}`, expected `BUY` or `SELL`", *text)));
}

// Entry intents whose outcome stayed unknown are settled against the positions the terminal now
// lists (by the order's comment). Failures are logged; the positions are answered all the same.
void reconcile_from_positions(const EngineContext& ctx, const engine::Reply& reply) {
    if (!ctx.history_db || strategies::unknown_intents(*ctx.history_db).empty()) return;
    const auto login = engine::engine_account(*ctx.engine);
    std::optional<std::int64_t> account_id;
    {
        auto g = ctx.history_db->lock();
        account_id = accounts::active_account_id_if_login(g.db(), login);
    }
    if (!account_id) return;
    std::vector<strategies::PositionFields> rows;
    for (const auto& r : reply.records)
        rows.push_back({engine::field_text(r, "TICKET"), engine::field_text(r, "TYPE"), engine::field_text(r, "SYMBOL"),
                        engine::field_text(r, "COMMENT")});
    auto recovered = strategies::reconcile_unknown_intents(*ctx.history_db, *account_id,
                                                           strategies::position_candidates(rows), corvane::now_ms());
    if (!recovered) LOG_WARN(kLog, "unknown orders couldn't be reconciled: {}", recovered.error().message);
}

}  // namespace

engine::Outcome engine_place_order(engine::Engine& engine, const engine::cmd::Order& order, std::string_view source,
                                   std::optional<std::string> id) {
    // The engine's checked request: terminal snapshot, pre-trade checks and sizing, then the queue.
    return engine::engine_request_checked(engine, order, source, std::move(id));
}

strategies::IntentOutcome intent_outcome_from_answer(const engine::Outcome& answer, std::string_view command_id) {
    using K = strategies::IntentOutcome::Kind;
    auto refused = [](std::string d) { return strategies::IntentOutcome{K::Refused, 0, std::move(d)}; };
    auto unknown = [](std::string d) { return strategies::IntentOutcome{K::Unknown, 0, std::move(d)}; };
    if (!answer) {
        const Error& e = answer.error();
        if (e.code == engine::errc::kEaOffline) return refused("not sent: the EA is offline");
        if (e.code == engine::errc::kExpired) return refused("not sent: the EA didn't pick it up in time");
        if (e.code == engine::errc::kAccountChanged)
            return refused("AccountChanged: the MetaTrader account changed before it was picked up; never sent");
        if (e.code == engine::errc::kNoAck)
            return unknown(fmt::format("no answer from MetaTrader after it took the order (comment qz-{})", command_id));
        if (e.code == engine::errc::kDatabase)
            return unknown(fmt::format("the order log failed ({}); the outcome isn't known", e.message));
        // Everything else was refused before it was sent (the risk manager's checks).
        std::string_view reason = e.message;
        constexpr std::string_view kBlocked = "blocked by risk manager: ";
        if (reason.starts_with(kBlocked)) reason.remove_prefix(kBlocked.size());
        return refused(fmt::format("blocked before sending: {}", reason));
    }
    const engine::Reply& r = *answer;
    if (!r.ok())
        return refused(std::string(
            engine::trim_unicode(fmt::format("MetaTrader refused it: {} {}", r.kind, r.detail.value_or("")))));
    const auto ticket_text = engine::field_text(r.fields, "TICKET");
    if (engine::field_text(r.fields, "FILL_STATE") == std::optional<std::string>("PLACED"))
        return unknown(fmt::format("MetaTrader accepted the order (#{}) but hadn't filled it yet; check whether it filled",
                                   ticket_text.value_or("?")));
    if (ticket_text) {
        std::string_view t = engine::trim_unicode(*ticket_text);
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (!t.empty() && ec == std::errc() && p == t.data() + t.size() && v > 0)
            return strategies::IntentOutcome{K::Filled, v, {}};
    }
    return unknown("MetaTrader answered OK without a ticket");
}

std::string ea_base_url(std::string_view bridge_host, std::uint16_t bridge_port) {
    if (bridge_port == 80) return fmt::format("http://{}", bridge_host);
    return fmt::format("http://{}:{}", bridge_host, bridge_port);
}

std::string status_answer(const EngineContext& ctx) {
    // The three settings the answer shows are copied under the settings lock; the engine's status is
    // read without holding it.
    std::string bridge_host;
    std::uint16_t bridge_port = 0;
    long long magic = 0;
    ctx.with_settings([&](Settings& s) {
        bridge_host = s.bridge_host;
        bridge_port = s.bridge_port;
        magic = static_cast<long long>(s.magic);
    });
    engine::EngineStatus status = engine::engine_status(*ctx.engine);
    std::optional<std::string> bridge_error = ctx.bridge_error ? ctx.bridge_error() : std::nullopt;
    const std::uint16_t listen = ctx.listen_port ? ctx.listen_port() : 0;
    const bool forward_needed = listen != 0 && listen != bridge_port;
    auto one = [](const auto& v) {
        JsonWriter w;
        w.value(v);
        return w.take();
    };
    std::vector<std::pair<std::string, std::string>> extra = {
        {"ea_base_url", one(ea_base_url(bridge_host, bridge_port))},
        {"magic", one(magic)},
        {"bridge_error", one(bridge_error)},
        {"bridge_port", one(static_cast<unsigned>(bridge_port))},
        {"listen_port", one(static_cast<unsigned>(listen))},
        {"forward_needed", one(forward_needed)},
        {"bundled_ea_version", one(kBundledEaVersion)},
    };
    return engine::engine_status_json(status, extra);
}

// Halting never waits on the disk: a halt whose settings can't be written stays in force until the
// next start and is answered as done (the warning says it was not saved). Resuming counts only once
// written: on a failed write trading stays halted and the answer is the write error.
Status set_trading_halted(const EngineContext& ctx, bool halted, std::string* not_saved) {
    Status saved;
    ctx.with_settings([&](Settings& s) {
        // The engine's current limits, not the stored ones: those may be invalid, and halting must
        // never depend on them.
        settings::RiskLimits limits = engine::engine_risk_limits(*ctx.engine);
        const bool was_halted = limits.trading_halted;
        const bool stored = s.limits.trading_halted;
        limits.trading_halted = halted;
        engine::engine_set_risk_limits(*ctx.engine, limits);
        s.limits.trading_halted = halted;
        saved = ctx.save(s);
        if (!saved && !halted) {
            limits.trading_halted = was_halted;
            engine::engine_set_risk_limits(*ctx.engine, limits);
            s.limits.trading_halted = stored;
        }
    });
    if (saved) return saved;
    if (halted) {
        LOG_WARN(kLog, "trading halted until the next start: the settings were not written: {}",
                 saved.error().message);
        if (not_saved) *not_saved = saved.error().message;
        return {};
    }
    LOG_WARN(kLog, "trading stays halted: the settings were not written: {}", saved.error().message);
    return saved;
}

Result<Approach> read_approach(const Args& a) {
    auto record = a.record("approach", "struct ApproachArg");
    if (!record) {
        // Absent and null both mean skip; anything else that is not an object is refused.
        auto as_text = a.opt_text("approach");
        if (as_text && !*as_text) return Approach{};
        return std::unexpected(record.error());
    }
    const Json& obj = **record;
    auto member = [&](const char* key) -> const Json* {
        auto it = obj.find(key);
        return it == obj.end() || it->is_null() ? nullptr : &*it;
    };
    std::optional<std::int64_t> ref_id, plan_id;
    bool none_planned = false;
    if (const Json* v = member("ref_id")) {
        auto r = json_as_i64(*v);
        if (!r) return std::unexpected(a.invalid("approach", r.error().message));
        ref_id = *r;
    }
    if (const Json* v = member("plan_id")) {
        auto r = json_as_i64(*v);
        if (!r) return std::unexpected(a.invalid("approach", r.error().message));
        plan_id = *r;
    }
    if (const Json* v = member("none_planned")) {
        auto r = json_as_bool(*v);
        if (!r) return std::unexpected(a.invalid("approach", r.error().message));
        none_planned = *r;
    }
    const int chosen = (ref_id ? 1 : 0) + (plan_id ? 1 : 0) + (none_planned ? 1 : 0);
    if (chosen > 1) return fail("choose one approach: a saved one, a quick plan, no planned strategy, or skip");
    if (ref_id) return Approach{1, ref_id};
    if (plan_id) return Approach{2, plan_id};
    if (none_planned) return Approach{3, std::nullopt};
    return Approach{};
}

void register_engine_commands(dispatch::Dispatcher& d, EngineContext context) {
    auto ctx = std::make_shared<const EngineContext>(std::move(context));

    d.register_handler("get_status", [ctx](const Args&) -> Result<Json> { return ordered(status_answer(*ctx)); });

    d.register_handler("get_bridge_key", [ctx](const Args&) -> Result<Json> {
        std::string key;
        ctx->with_settings([&](Settings& s) { key = s.api_key; });
        return Json(std::move(key));
    });

    d.register_handler("get_account", [ctx](const Args&) -> Result<Json> {
        return send_manual(*ctx, engine::cmd::Account{});
    });

    d.register_handler("get_positions", [ctx](const Args&) -> Result<Json> {
        auto outcome = engine::engine_request(*ctx->engine,
                                              engine::cmd::Positions{std::string("ALL"), engine::Scope::All}, "manual");
        if (outcome && outcome->ok()) reconcile_from_positions(*ctx, *outcome);
        return reply_answer(outcome);
    });

    d.register_handler("close_position", [ctx](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        // Absent or null closes the whole position: a partial close far above any position size.
        auto lots = a.opt_f64("lots");
        if (!lots) return std::unexpected(lots.error());
        return send_manual(*ctx, engine::cmd::ClosePartial{*ticket, lots->value_or(kWholePositionLots)});
    });

    d.register_handler("modify_position", [ctx](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        auto sl = a.opt_f64("sl");
        if (!sl) return std::unexpected(sl.error());
        auto tp = a.opt_f64("tp");
        if (!tp) return std::unexpected(tp.error());
        auto bad = [](const std::optional<double>& p) { return p && (!std::isfinite(*p) || *p < 0); };
        if (bad(*sl) || bad(*tp)) return fail("prices must be positive numbers");
        return send_manual(*ctx, engine::cmd::Modify{*ticket, *sl, *tp});
    });

    d.register_handler("close_all", [ctx](const Args&) -> Result<Json> {
        engine::cmd::CloseAll c;
        c.symbol = "ALL";
        c.scope = engine::Scope::Open;
        return send_manual(*ctx, c);
    });

    d.register_handler("cancel_pending_orders", [ctx](const Args&) -> Result<Json> {
        engine::cmd::CloseAll c;
        c.symbol = "ALL";
        c.scope = engine::Scope::Pending;
        return send_manual(*ctx, c);
    });

    d.register_handler("set_trading_halted", [ctx](const Args& a) -> Result<Json> {
        auto halted = a.flag("halted");
        if (!halted) return std::unexpected(halted.error());
        auto s = set_trading_halted(*ctx, *halted);
        if (!s) return std::unexpected(s.error());
        return Json();
    });

    d.register_handler("place_order", [ctx](const Args& a) -> Result<Json> {
        auto side = read_side(a);
        if (!side) return std::unexpected(side.error());
        auto symbol = a.text("symbol");
        if (!symbol) return std::unexpected(symbol.error());
        auto lots = a.f64("lots");
        if (!lots) return std::unexpected(lots.error());
        auto sl_points = a.u32("slPoints");
        if (!sl_points) return std::unexpected(sl_points.error());
        auto tp_points = a.u32("tpPoints");
        if (!tp_points) return std::unexpected(tp_points.error());
        auto token = a.opt_text("approachToken");
        if (!token) return std::unexpected(token.error());

        std::string accepted;
        std::int64_t magic = 0;
        ctx->with_settings([&](Settings& s) {
            accepted = s.terms_accepted_version;
            magic = s.magic;
        });
        if (auto t = terms::require_terms_accepted(accepted); !t) return std::unexpected(t.error());

        auto approach = read_approach(a);
        if (!approach) return std::unexpected(approach.error());

        const char* side_word = *side == engine::Side::Buy ? "BUY" : "SELL";
        const auto kind = static_cast<strategies::ApproachKind>(approach->kind);
        engine::cmd::Order order;
        order.symbol = *symbol;
        order.side = *side;
        order.lots = *lots;
        order.sl_points = *sl_points;
        order.tp_points = *tp_points;
        order.magic = magic;
        const std::string command_id = engine::new_command_id(*ctx->engine);

        std::optional<std::string> intent_id;
        if (!ctx->history_db) {
            // Without the records database a chosen approach can be neither checked nor kept.
            if (approach->kind != 0)
                return fail("ATTRIBUTION_UNSAVED: Couldn't save the approach; nothing was sent (the records "
                            "database is not open)");
            LOG_WARN(kLog, "the entry intent couldn't be saved ({}); the order goes without it (no approach was "
                           "chosen)", "the records database is not open");
        } else {
            const auto login = engine::engine_account(*ctx->engine);
            auto g = ctx->history_db->lock();
            auto expected = strategies::approach_token(g.db(), kind, approach->id, *symbol, side_word);
            if (!expected) return std::unexpected(expected.error());
            if (*expected) {
                const std::string given = *token ? std::string(engine::trim_unicode(**token)) : std::string();
                if (given != **expected) return std::unexpected(strategies::approach_changed_error());
            }
            strategies::NewIntent n;
            n.account_id = accounts::active_account_id_if_login(g.db(), login);
            if (kind == strategies::ApproachKind::Reference) n.ref_id = approach->id;
            if (kind == strategies::ApproachKind::Plan) n.plan_id = approach->id;
            n.none_planned = kind == strategies::ApproachKind::NonePlanned;
            n.symbol = *symbol;
            n.side = side_word;
            n.command_id = command_id;
            n.requested = Json{{"lots", std::isfinite(*lots) ? Json(*lots) : Json()},
                               {"sl_points", *sl_points},
                               {"tp_points", *tp_points}};
            const std::int64_t now = corvane::now_ms();
            auto inserted = strategies::insert_intent(g.db(), n, now);
            if (!inserted) {
                if (approach->kind != 0)
                    return fail(fmt::format("ATTRIBUTION_UNSAVED: Couldn't save the approach; nothing was sent ({})",
                                            inserted.error().message));
                LOG_WARN(kLog, "the entry intent couldn't be saved ({}); the order goes without it (no approach was "
                               "chosen)", inserted.error().message);
            } else {
                intent_id = *inserted;
                if (auto m = strategies::mark_intent_submitted(g.db(), *intent_id, now); !m)
                    LOG_WARN(kLog, "intent {}: couldn't mark it submitted ({})", *intent_id, m.error().message);
            }
        }

        // No records lock is held while the engine works on the order.
        auto outcome = engine_place_order(*ctx->engine, order, "manual", command_id);
        if (intent_id) {
            const auto result = intent_outcome_from_answer(outcome, command_id);
            auto g = ctx->history_db->lock();
            if (auto r = strategies::settle_intent(g.db(), *intent_id, result, corvane::now_ms()); !r)
                LOG_WARN(kLog, "intent {}: the outcome ({}) couldn't be recorded ({}); it is checked again after a "
                               "restart", *intent_id, strategies::intent_outcome_text(result), r.error().message);
        }
        return reply_answer(outcome);
    });

    register_trade_commands(d, ctx);
}

}  // namespace corvane::commands
