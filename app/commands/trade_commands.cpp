#include "app/commands/trade_commands.hpp"

#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include <date/tz.h>

#include "agents/accounts/active_account.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/approach.hpp"
#include "agents/strategies/intents.hpp"
#include "app/journal/refresh.hpp"
#include "core/time/clock.hpp"
#include "engine/wire/text.hpp"
#include "core/log/log.hpp"
#include "core/settings/risk_limits.hpp"
#include "core/text/text.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/queue/in_flight.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/blackout_store.hpp"
#include "engine/risk/book_risk.hpp"
#include "engine/risk/challenge_check.hpp"
#include "engine/risk/limits.hpp"
#include "engine/risk/order_check.hpp"
#include "engine/risk/sizing.hpp"
#include "engine/risk/snapshot_check.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/status/status.hpp"
#include "engine/wire/snapshot.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using settings::Settings;

constexpr const char* kLog = "corvane_desktop_lib::commands";

bool positive(double v) { return std::isfinite(v) && v > 0; }

const date::time_zone* zone_of(const engine::Engine& e) {
    if (e.zone.empty()) return nullptr;
    try {
        return date::locate_zone(e.zone);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string reply_code_and_detail(const engine::Reply& r) {
    return fmt::format("{} {}", r.kind, r.detail.value_or(""));
}

}  // namespace

// ---- risk limits, loss halt, trading account ------------------------------------------------

// The new limits count only once they are written: when settings.json can't be written the engine
// and the in-memory settings go back to the limits they had, and the answer is the write error.
Status set_risk_limits(const EngineContext& ctx, settings::RiskLimits limits) {
    Status result;
    ctx.with_settings([&](Settings& s) {
        // This command never halts or resumes trading: the flag stays as the settings hold it.
        limits.trading_halted = s.limits.trading_halted;
        const settings::RiskLimits in_force = engine::engine_risk_limits(*ctx.engine);
        const settings::RiskLimits stored = s.limits;
        if (auto refused = risk::engine_set_risk_limits(*ctx.engine, limits)) {
            result = fail(*refused);
            return;
        }
        s.limits = limits;
        result = ctx.save(s);
        if (!result) {
            s.limits = stored;
            engine::engine_set_risk_limits(*ctx.engine, in_force);
            LOG_WARN(kLog, "the risk limits were not changed: the settings could not be written: {}",
                     result.error().message);
        }
    });
    return result;
}

Status set_trading_account(const EngineContext& ctx, std::string_view account) {
    const std::string trimmed(text::trim(account));
    const bool digits = trimmed.size() <= 20 &&
                        std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return fail("an account number has digits only");
    Status result;
    ctx.with_settings([&](Settings& s) {
        s.trading_account = trimmed;
        result = ctx.save(s);
        // A failed save keeps the value in memory only; the engine is not told.
        if (result) engine::engine_set_account(*ctx.engine, trimmed);
    });
    return result;
}

Result<std::string> recent_commands_json(engine::Engine& engine, std::uint32_t limit) {
    auto rows = engine::load_recent_commands(engine, limit);
    if (!rows) return std::unexpected(rows.error());
    JsonWriter w;
    w.begin_array();
    for (const auto& r : *rows) {
        w.begin_object()
            .field("id", r.id)
            .field("source", r.source)
            .field("wire", r.wire)
            .field("state", r.state)
            .field("created_at", static_cast<long long>(r.created_at))
            .field("dispatched_at", r.dispatched_at)
            .field("completed_at", r.completed_at)
            .field("ack", r.ack)
            .field("filled_lots", r.filled_lots)
            .field("remaining_lots", r.remaining_lots)
            .field("fill_state", r.fill_state)
            .field("ticket", r.ticket)
            .end_object();
    }
    w.end_array();
    return w.take();
}

// ---- risk book --------------------------------------------------------------------------------

namespace {

const char* side_text(risk::RowSide s) {
    return s == risk::RowSide::Buy ? "BUY" : s == risk::RowSide::Sell ? "SELL" : nullptr;
}

void write_attribution(JsonWriter& w, const risk::Attribution& a) {
    w.begin_object();
    switch (a.kind) {
        case risk::Attribution::Kind::Pair: w.field("kind", "mapped").field("base", a.base).field("quote", a.quote); break;
        case risk::Attribution::Kind::Outside: w.field("kind", "outside").field("reason", a.text); break;
        case risk::Attribution::Kind::Unplaceable: w.field("kind", "unknown").field("reason", a.text); break;
    }
    w.end_object();
}

std::optional<double> known_risk(const risk::BookEntry& e) {
    return e.measured ? std::optional<double>(e.risk) : std::nullopt;
}

void write_currency_map(JsonWriter& w, const std::map<std::string, double>& m) {
    w.begin_object();
    for (const auto& [ccy, amount] : m) w.field(ccy, amount);
    w.end_object();
}

}  // namespace

// The book's keys in their fixed order, without closing the object (the risk book command appends
// its own keys).
void write_risk_book_fields(JsonWriter& w, const risk::BookRisk& b) {
    w.field("account", b.account)
        .field("equity", b.equity)
        .field("capability", b.risk_capable)
        .field("complete", !b.incomplete.has_value())
        .field("incomplete", b.incomplete)
        .field("snap_time", b.snap_time)
        .field("measured_at_ms", static_cast<long long>(b.measured_at_ms));
    w.key("positions").begin_array();
    for (const auto& e : b.positions) {
        const char* side = side_text(e.side);
        std::optional<std::string> lng, shrt;
        if (side && e.attribution.kind == risk::Attribution::Kind::Pair) {
            const bool buy = e.side == risk::RowSide::Buy;
            lng = buy ? e.attribution.base : e.attribution.quote;
            shrt = buy ? e.attribution.quote : e.attribution.base;
        }
        w.begin_object().field("ticket", e.ticket).field("symbol", e.symbol).field("kind", e.type);
        if (side) w.field("side", side); else w.field("side", nullptr);
        w.field("volume", e.volume).field("risk", known_risk(e)).field("unmeasured", e.measured ? std::nullopt : e.reason);
        w.key("attribution");
        write_attribution(w, e.attribution);
        w.field("long", lng).field("short", shrt).end_object();
    }
    w.end_array();
    w.field("total_known", b.total_risk).field("total_pct", b.total_pct);
    w.key("long");
    write_currency_map(w, b.long_alloc);
    w.key("short");
    write_currency_map(w, b.short_alloc);
    w.key("buckets").begin_array();
    for (const auto& k : b.buckets)
        w.begin_object().field("currency", k.currency).field("direction", k.direction).field("amount", k.amount)
            .field("pct", k.pct).end_object();
    w.end_array();
    w.key("unknown").begin_array();
    for (auto i : b.unmeasured) {
        const auto& e = b.positions[i];
        w.begin_object().field("ticket", e.ticket).field("symbol", e.symbol).field("reason", e.reason.value_or(""))
            .end_object();
    }
    w.end_array();
    auto attribution_list = [&](const char* key, const std::vector<std::size_t>& idx) {
        w.key(key).begin_array();
        for (auto i : idx) {
            const auto& e = b.positions[i];
            w.begin_object().field("ticket", e.ticket).field("symbol", e.symbol).field("reason", e.attribution.text)
                .field("risk", known_risk(e)).end_object();
        }
        w.end_array();
    };
    attribution_list("outside", b.outside);
    attribution_list("unmapped", b.unplaceable);
    w.key("pending").begin_array();
    for (const auto& p : b.pending)
        w.begin_object().field("ticket", p.ticket).field("symbol", p.symbol).field("kind", p.type).end_object();
    w.end_array();
}

namespace {

// The last book built and when, for reuse within 10 s for the same account.
struct BookCache {
    std::mutex mu;
    std::optional<risk::BookRisk> book;
};

BookCache& book_cache() {
    static BookCache cache;
    return cache;
}

// A snapshot through the engine: the parsed snapshot or the sentence for the trader.
Result<engine::TerminalSnapshot> snapshot_for(engine::Engine& e, engine::cmd::Snapshot probe, std::string_view source,
                                             bool refused_prefix) {
    auto sent = engine::engine_request(e, engine::EngineCommand{probe}, source);
    if (!sent) return std::unexpected(Error{sent.error().message, sent.error().code});
    if (!sent->ok()) {
        if (refused_prefix)
            return fail(std::string(text::trim(fmt::format("the terminal refused the snapshot: {}",
                                                              reply_code_and_detail(*sent)))));
        return fail(reply_code_and_detail(*sent));
    }
    auto snap = engine::parse_snapshot_reply(*sent);
    if (!snap) return fail("incomplete snapshot from the terminal");
    return std::move(*snap);
}

Result<std::string> risk_book_answer(const EngineContext& ctx, const std::optional<std::string>& symbol_arg) {
    engine::Engine& e = *ctx.engine;
    const auto limits = engine::engine_risk_limits(e);
    const auto account = engine::engine_account(e);
    const std::int64_t now = e.clock->now_ms();
    std::optional<risk::BookRisk> book;
    std::int64_t age = 0;
    {
        auto& cache = book_cache();
        std::lock_guard lk(cache.mu);
        if (cache.book && account && cache.book->account == *account && now - cache.book->measured_at_ms < 10'000) {
            book = cache.book;
            age = std::max<std::int64_t>(0, now - cache.book->measured_at_ms);
        }
    }
    if (!book) {
        std::string symbol = symbol_arg ? text::to_upper_ascii(text::trim(*symbol_arg)) : std::string();
        if (symbol.empty()) symbol = engine::active_chart_symbol(e).value_or("*");
        auto snap = snapshot_for(e, engine::cmd::Snapshot{symbol, std::monostate{}}, "risk", true);
        if (!snap) return std::unexpected(snap.error());
        if (auto refused = engine::check_snapshot_account(e, *snap)) return std::unexpected(*refused);
        book = risk::measure_book_risk(*snap, e.clock->now_ms());
        auto& cache = book_cache();
        std::lock_guard lk(cache.mu);
        cache.book = book;
    }
    JsonWriter w;
    w.begin_object();
    write_risk_book_fields(w, *book);
    w.field("max_open_risk_pct", limits.max_open_risk_pct)
        .field("max_currency_risk_pct", limits.max_currency_risk_pct)
        .field("age_ms", static_cast<long long>(age))
        .end_object();
    return w.take();
}

}  // namespace

// ---- order preview ----------------------------------------------------------------------------

Result<std::string> preview_order_answer(const EngineContext& ctx, const PreviewRequest& req) {
    engine::Engine& e = *ctx.engine;
    const std::string symbol = text::to_upper_ascii(text::trim(req.symbol));
    if (symbol.empty()) return fail("enter a symbol");
    const char* side_word = req.side == engine::Side::Buy ? "BUY" : "SELL";

    // The approach token (or why there is none); the preview goes on either way.
    std::optional<std::string> approach_token, approach_error;
    if (!req.approach) {
        approach_error = req.approach.error().message;
    } else if (ctx.history_db) {
        auto g = ctx.history_db->lock();
        auto t = strategies::approach_token(g.db(), static_cast<strategies::ApproachKind>(req.approach->kind),
                                            req.approach->id, symbol, side_word);
        if (t) approach_token = *t;
        else approach_error = t.error().message;
    } else if (req.approach->kind != 0) {
        approach_error = "the records database is not open";
    }

    auto snap = snapshot_for(e, engine::cmd::Snapshot{symbol, std::monostate{}}, "preview", false);
    if (!snap) return std::unexpected(snap.error());
    if (!snap->spec) return fail("the terminal did not report the symbol's contract data; update the Gantrel EA");
    const engine::SymbolSpec& spec = *snap->spec;

    const engine::AccountState rs = engine::risk_state(e);
    const double policy_risk_pct = rs.sizing_risk_pct;
    double lots = 0;
    double risk_pct = 0;
    std::optional<std::string> cannot_size;
    const bool valued = positive(spec.point) && positive(spec.tick_size) && positive(spec.tick_value);
    if (req.lots && *req.lots > 0) {
        lots = *req.lots;
        if (valued && positive(snap->equity)) {
            const double raw = lots * (req.sl_points * spec.point / spec.tick_size) * spec.tick_value / snap->equity * 100;
            risk_pct = std::round(raw * 1000) / 1000;
        }
    } else {
        const auto limits = engine::engine_risk_limits(e);
        std::uint32_t stop = req.sl_points;
        if (stop > 0 && limits.slippage_buffer_pct > 0) stop = risk::widened_stop_points(stop, limits.slippage_buffer_pct);
        auto sized = risk::size_by_risk(spec, stop, snap->equity, policy_risk_pct);
        if (sized) lots = *sized;
        else cannot_size = sized.error();
        risk_pct = policy_risk_pct;
    }

    const auto limits = engine::engine_risk_limits(e);
    std::int64_t magic = 0;
    ctx.with_settings([&](Settings& s) { magic = s.magic; });

    std::vector<std::string> unchecked;
    std::optional<std::string> blocked;
    std::optional<std::string> stop_risk;  // JSON text of the StopRiskCheck
    if (lots > 0) {
        engine::cmd::Order order{snap->symbol, req.side, lots, req.sl_points, 0, magic, std::nullopt};
        const engine::EngineCommand command{order};
        for (const auto& u : risk::cap_unknowns(command, *snap, lots, limits.max_margin_pct, limits.max_notional_x))
            unchecked.push_back(fmt::format("{} not checked: {}", u.label, u.message));
        auto today = engine::today_state(e);
        if (!today) return std::unexpected(today.error());
        const std::int64_t now = e.clock->now_ms();
        std::vector<risk::Blackout> blackouts;
        {
            auto db = e.db.lock();
            if (auto b = risk::load_blackouts(*db, now)) blackouts = std::move(*b);
        }
        risk::Verdict pre = risk::check_new_order(command, limits, risk::today_flags(*today), risk::account_flags(rs),
                                                  blackouts, now, zone_of(e));
        if (!pre) pre = risk::check_book_limits(command, limits, today->start_equity, *snap, false);
        if (!pre) {
            auto challenge = risk::challenge_inputs(e.challenge, engine::engine_account(e));
            pre = risk::challenge_checks(challenge, command, &*snap, now);
        }
        risk::Verdict verdict;
        if (limits.max_open_risk_pct > 0 || limits.max_currency_risk_pct > 0) {
            auto measured = snapshot_for(
                e, engine::cmd::Snapshot{snap->symbol, engine::cmd::OrderProbe{req.side, lots, req.sl_points}}, "preview",
                true);
            if (!measured) return std::unexpected(measured.error());
            const auto before = risk::measure_book_risk(*measured, e.clock->now_ms());
            const auto after = risk::add_order_to_book(before, *measured, req.side, lots);
            if (auto refused = engine::check_snapshot_account(e, *measured)) verdict = *refused;
            else verdict = risk::check_open_and_currency_risk(before, after, limits, risk::command_label(command));
            std::optional<double> order_risk;
            if (!after.positions.empty()) order_risk = known_risk(after.positions.back());
            JsonWriter s;
            s.begin_object()
                .field("before_pct", before.total_pct)
                .field("after_pct", after.total_pct)
                .field("order_risk", order_risk)
                .field("max_open_risk_pct", limits.max_open_risk_pct)
                .field("max_currency_risk_pct", limits.max_currency_risk_pct);
            s.key("after").begin_object();
            write_risk_book_fields(s, after);
            s.end_object();
            s.key("verdict");
            if (verdict) s.begin_object().field("code", verdict->code).field("message", verdict->message).end_object();
            else s.null();
            s.end_object();
            stop_risk = s.take();
        }
        if (pre) blocked = pre->message;
        else if (verdict) blocked = verdict->message;
    }

    // Exposure from the symbol snapshot and the final lots.
    std::optional<double> money_at_risk, margin, margin_pct_after, notional, notional_x_after;
    if (valued) money_at_risk = lots * (req.sl_points * spec.point / spec.tick_size) * spec.tick_value;
    if (spec.margin_per_lot) margin = lots * *spec.margin_per_lot;
    if (positive(snap->equity) && snap->margin && spec.margin_per_lot)
        margin_pct_after = (*snap->margin + lots * *spec.margin_per_lot) / snap->equity * 100;
    const std::optional<double> price = snap->ask ? snap->ask : snap->bid;
    if (price && positive(*price) && positive(spec.tick_size) && positive(spec.tick_value))
        notional = lots * *price * spec.tick_value / spec.tick_size;
    if (auto n = risk::project_notional(*snap, lots); n.kind == risk::NotionalProjection::Kind::Known)
        notional_x_after = n.multiple;

    JsonWriter w;
    w.begin_object()
        .field("symbol", snap->symbol)
        .field("lots", lots)
        .field("risk_pct", risk_pct)
        .field("policy_risk_pct", policy_risk_pct)
        .field("risk_multiplier", rs.risk_multiplier)
        .field("money_at_risk", money_at_risk)
        .field("equity", snap->equity)
        .field("margin", margin)
        .field("margin_pct_after", margin_pct_after)
        .field("notional", notional)
        .field("notional_x_after", notional_x_after)
        .field("spread_points", spec.spread)
        .field("stop_level", spec.stop_level)
        .field("blocked", blocked)
        .field("cannot_size", cannot_size)
        .field("side", side_word);
    w.key("stop_risk");
    if (stop_risk) w.raw(*stop_risk); else w.null();
    w.field("approach_token", approach_token)
        .field("approach_error", approach_error)
        .key("unchecked")
        .strings(unchecked)
        .end_object();
    return w.take();
}

// ---- unknown orders --------------------------------------------------------------------------

namespace {

// The verified account's id and its open positions from a fresh "POSITIONSOPEN|ALL" list, or
// nothing (no login, no active account for it, the terminal unreachable, or a list of another
// account). The journal refresh's reconciliation asks the same way.
std::optional<std::pair<std::int64_t, std::vector<strategies::Candidate>>> live_positions_for_account(
    const EngineContext& ctx) {
    return journal::terminal_open_positions(*ctx.engine, *ctx.history_db);
}

}  // namespace

// ---- registration -----------------------------------------------------------------------------

namespace {

Result<engine::Side> read_side(const Args& a) {
    auto text = a.text("side");
    if (!text) return std::unexpected(text.error());
    if (*text == "BUY") return engine::Side::Buy;
    if (*text == "SELL") return engine::Side::Sell;
    return std::unexpected(a.invalid("side", fmt::format("unknown variant `{}`, expected `BUY` or `SELL`", *text)));
}

}  // namespace

void register_trade_commands(dispatch::Dispatcher& d, std::shared_ptr<const EngineContext> ctx) {
    d.register_handler("set_risk_limits", [ctx](const Args& a) -> Result<Json> {
        auto record = a.record("limits", "struct RiskLimits");
        if (!record) return std::unexpected(record.error());
        auto limits = settings::read_risk_limits_value(**record);
        if (!limits) return std::unexpected(a.invalid("limits", limits.error().message));
        if (auto s = set_risk_limits(*ctx, *limits); !s) return std::unexpected(s.error());
        return Json();
    });

    d.register_handler("clear_loss_halt", [ctx](const Args&) -> Result<Json> {
        if (auto s = engine::clear_loss_halt(*ctx->engine); !s)
            return std::unexpected(Error{fmt::format("database error: {}", s.error().message), s.error().code});
        return Json();
    });

    d.register_handler("recent_commands", [ctx](const Args& a) -> Result<Json> {
        auto limit = a.opt_u32("limit");
        if (!limit) return std::unexpected(limit.error());
        auto text = recent_commands_json(*ctx->engine, limit->value_or(50));
        if (!text) return std::unexpected(text.error());
        return shell::json_text_answer(*text);
    });

    d.register_handler("set_trading_account", [ctx](const Args& a) -> Result<Json> {
        auto account = a.text("account");
        if (!account) return std::unexpected(account.error());
        if (auto s = set_trading_account(*ctx, *account); !s) return std::unexpected(s.error());
        return Json();
    });

    d.register_handler("risk_book", [ctx](const Args& a) -> Result<Json> {
        auto symbol = a.opt_text("symbol");
        if (!symbol) return std::unexpected(symbol.error());
        auto text = risk_book_answer(*ctx, *symbol);
        if (!text) return std::unexpected(text.error());
        return shell::json_text_answer(*text);
    });

    d.register_handler("strategy_approach_options", [ctx](const Args&) -> Result<Json> {
        if (!ctx->history_db) return fail("the records database is not open");
        auto g = ctx->history_db->lock();
        auto text = strategies::approach_options(g.db());
        if (!text) return std::unexpected(text.error());
        return shell::json_text_answer(*text);
    });

    d.register_handler("strategy_unknown_orders", [ctx](const Args&) -> Result<Json> {
        if (!ctx->history_db) return fail("the records database is not open");
        auto g = ctx->history_db->lock();
        auto text = strategies::unknown_orders_json(g.db());
        if (!text) return std::unexpected(text.error());
        return shell::json_text_answer(*text);
    });

    d.register_handler("strategy_unknown_candidates", [ctx](const Args& a) -> Result<Json> {
        auto id = a.text("intentId");
        if (!id) return std::unexpected(id.error());
        if (!ctx->history_db) return fail("the records database is not open");
        auto live = live_positions_for_account(*ctx);
        auto g = ctx->history_db->lock();
        auto intent = strategies::unknown_intent_for_resolution(g.db(), *id);
        if (!intent) return std::unexpected(intent.error());
        std::vector<strategies::Candidate> positions;
        if (live && intent->account_id == live->first) positions = live->second;
        auto candidates = strategies::unknown_intent_candidates(g.db(), *intent, positions);
        if (!candidates) return std::unexpected(candidates.error());
        return shell::json_text_answer(strategies::unknown_candidates_json(*candidates));
    });

    d.register_handler("strategy_unknown_resolve", [ctx](const Args& a) -> Result<Json> {
        auto id = a.text("intentId");
        if (!id) return std::unexpected(id.error());
        auto ticket = a.opt_i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        if (!ctx->history_db) return fail("the records database is not open");
        std::optional<std::pair<std::int64_t, std::vector<strategies::Candidate>>> live;
        if (*ticket) live = live_positions_for_account(*ctx);
        if (auto r = strategies::resolve_unknown_intent(*ctx->history_db, *id, *ticket, live, corvane::now_ms()); !r)
            return std::unexpected(r.error());
        if (ctx->emit) ctx->emit("strategies-changed", Json());
        return Json();
    });

    d.register_handler("preview_order", [ctx](const Args& a) -> Result<Json> {
        PreviewRequest req;
        auto symbol = a.text("symbol");
        if (!symbol) return std::unexpected(symbol.error());
        auto sl = a.u32("slPoints");
        if (!sl) return std::unexpected(sl.error());
        auto lots = a.opt_f64("lots");
        if (!lots) return std::unexpected(lots.error());
        auto side = read_side(a);
        if (!side) return std::unexpected(side.error());
        req.symbol = *symbol;
        req.sl_points = *sl;
        req.lots = *lots;
        req.side = *side;
        req.approach = read_approach(a);
        // A malformed approach object is the decoder's refusal; only "more than one choice" is
        // carried into the preview as its approach_error.
        if (!req.approach && req.approach.error().message.starts_with("invalid args"))
            return std::unexpected(req.approach.error());
        auto text = preview_order_answer(*ctx, req);
        if (!text) return std::unexpected(text.error());
        return shell::json_text_answer(*text);
    });
}

}  // namespace corvane::commands
