#include "app/commands/engine_commands.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "app/terms/terms.hpp"
#include "core/log/log.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/limits.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/status/status.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using settings::Settings;

constexpr const char* kLog = "corvane_desktop_lib::commands";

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

}  // namespace

engine::Outcome engine_place_order(engine::Engine& engine, const engine::cmd::Order& order, std::string_view source) {
    // The engine's checked request: terminal snapshot, pre-trade checks and sizing, then the queue.
    return engine::engine_request(engine, order, source);
}

std::string ea_base_url(std::string_view bridge_host, std::uint16_t bridge_port) {
    if (bridge_port == 80) return fmt::format("http://{}", bridge_host);
    return fmt::format("http://{}:{}", bridge_host, bridge_port);
}

std::string status_answer(const EngineContext& ctx) {
    std::string text;
    ctx.with_settings([&](Settings& s) {
        engine::EngineStatus status = engine::engine_status(*ctx.engine);
        std::optional<std::string> bridge_error = ctx.bridge_error ? ctx.bridge_error() : std::nullopt;
        const std::uint16_t listen = ctx.listen_port ? ctx.listen_port() : 0;
        const bool forward_needed = listen != 0 && listen != s.bridge_port;
        auto one = [](const auto& v) {
            JsonWriter w;
            w.value(v);
            return w.take();
        };
        std::vector<std::pair<std::string, std::string>> extra = {
            {"ea_base_url", one(ea_base_url(s.bridge_host, s.bridge_port))},
            {"magic", one(static_cast<long long>(s.magic))},
            {"bridge_error", one(bridge_error)},
            {"bridge_port", one(static_cast<unsigned>(s.bridge_port))},
            {"listen_port", one(static_cast<unsigned>(listen))},
            {"forward_needed", one(forward_needed)},
            {"bundled_ea_version", one(kBundledEaVersion)},
        };
        text = engine::engine_status_json(status, extra);
    });
    return text;
}

Status set_trading_halted(const EngineContext& ctx, bool halted) {
    Status saved;
    ctx.with_settings([&](Settings& s) {
        // The engine's current limits, not the stored ones: those may be invalid, and halting must
        // never depend on them.
        settings::RiskLimits limits = engine::engine_risk_limits(*ctx.engine);
        limits.trading_halted = halted;
        engine::engine_set_risk_limits(*ctx.engine, limits);
        s.limits.trading_halted = halted;
        saved = ctx.save(s);
    });
    if (!saved) LOG_WARN(kLog, "trading {} but the settings were not written: {}", halted ? "halted" : "resumed",
                         saved.error().message);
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
        // Unknown entry intents are settled against these positions once the records database
        // keeps them.
        return send_manual(*ctx, engine::cmd::Positions{std::string("ALL"), engine::Scope::All});
    });

    d.register_handler("close_position", [ctx](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        auto lots = a.f64("lots");
        if (!lots) return std::unexpected(lots.error());
        return send_manual(*ctx, engine::cmd::ClosePartial{*ticket, *lots});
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

        // The approach token and the entry intent live in the records database, which the
        // application does not open yet: a chosen approach cannot be checked or recorded, so the
        // order is not sent; a skipped one goes without an intent.
        const char* no_db = "the records database is not open";
        if (approach->kind != 0)
            return fail(fmt::format("ATTRIBUTION_UNSAVED: Couldn't save the approach; nothing was sent ({})", no_db));
        LOG_WARN(kLog, "the entry intent couldn't be saved ({}); the order goes without it (no approach was chosen)",
                 no_db);

        engine::cmd::Order order;
        order.symbol = *symbol;
        order.side = *side;
        order.lots = *lots;
        order.sl_points = *sl_points;
        order.tp_points = *tp_points;
        order.magic = magic;
        return reply_answer(engine_place_order(*ctx->engine, order, "manual"));
    });
}

}  // namespace corvane::commands
