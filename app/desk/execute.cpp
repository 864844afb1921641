#include "app/desk/execute.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/accounts/active_account.hpp"
#include "agents/desk/managed_trades.hpp"
#include "agents/desk/proposals.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategies/intents.hpp"
#include "app/commands/engine_commands.hpp"
#include "app/desk/desk_order.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/path/pretrade.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::desk {
namespace {

constexpr std::string_view kLog = "corvane_desktop_lib::desk";
constexpr double kWholePosition = 1'000'000'000;

double round1(double x) { return std::round(x * 10) / 10; }

std::string reply_failure(const engine::Reply& r) { return fmt::format("{} {}", r.kind, r.detail.value_or("")); }

// An engine error as the proposal's result; where the order may have gone, the sentence says the
// outcome is not known.
std::string engine_failure(const Error& e) {
    if (e.code == engine::errc::kNoAck || e.code == engine::errc::kDatabase)
        return fmt::format("outcome unknown: {}", e.message);
    return e.message;
}

struct Execution {
    ExecutionOutcome outcome;
    std::optional<double> fill_price;
    std::optional<double> fill_spread;
    double point = 0;
    std::optional<strategies::IntentOutcome> intent;  // the engine's reading of an order's answer
};

}  // namespace

std::optional<engine::StopRepair> approval_class(std::string_view decider, const Proposal& p) {
    if (decider != "user" && decider != "phone") return std::nullopt;
    if (is_code_or_rule_model(p.model)) return engine::StopRepair::StrategyApproved;
    return engine::StopRepair::LeadApproved;
}

double initial_stop_price(bool buy, double fill_price, std::int64_t sl_points, double point) {
    const int digits = std::clamp(static_cast<int>(std::lround(-std::log10(point))), 0, 10);
    const double scale = std::pow(10.0, digits);
    const double d = buy ? 1.0 : -1.0;
    return std::round((fill_price - d * static_cast<double>(sl_points) * point) * scale) / scale;
}

Result<Proposal> execute_proposal(records::SharedDb& db, engine::Engine& e, const settings::DeskSettings& desk,
                                  std::int64_t id, std::string_view decider) {
    const std::string source = decider == "auto" ? "auto" : "lead";
    // 1. The account orders go to.
    std::optional<std::int64_t> account_id;
    {
        const auto login = engine::engine_account(e);
        auto g = db.lock();
        account_id = accounts::active_account_id_if_login(g.db(), login);
    }

    // 2. Claim.
    const std::int64_t now = e.clock->now_ms();
    CORVANE_TRY(claimed, claim_proposal(db, id, decider, now));
    if (!*claimed) {
        (void)expire_proposals(db, now);
        return fail("proposal is no longer pending (expired or already decided)");
    }

    // 3. Load.
    CORVANE_TRY(loaded, load_proposal(db, id));
    if (!*loaded) return fail("proposal not found");
    const Proposal p = std::move(**loaded);
    const bool buy = is_buy(p.side);

    // 4. Opens: the entry intent, written before the order goes.
    std::optional<std::string> command_id, intent_id;
    std::optional<std::string> lifecycle_refusal;
    if (p.kind != "close" && p.kind != "modify") {
        command_id = engine::new_command_id(e);
        strategies::NewIntent n;
        n.account_id = account_id;
        n.proposal_id = p.id;
        n.symbol = p.symbol;
        n.side = text::to_upper_ascii(text::trim_ascii(p.side));
        n.command_id = command_id;
        n.requested = Json{{"sl_points", p.sl_points}, {"tp_points", p.tp_points}};
        n.channel = is_code_or_rule_model(p.model) ? strategies::IntentChannel::Rule : strategies::IntentChannel::Ai;
        auto g = db.lock();
        auto inserted = strategies::insert_intent(g.db(), n, now);
        if (!inserted) {
            LOG_WARN(kLog, "proposal #{}: its entry intent couldn't be saved ({}); the order goes without it", p.id,
                     inserted.error().message);
        } else {
            intent_id = *inserted;
            if (auto m = strategies::mark_intent_submitted(g.db(), *intent_id, now); !m)
                LOG_WARN(kLog, "intent {}: couldn't mark it submitted ({})", *intent_id, m.error().message);
        }
        // A strategy lifecycle whose cap can't be read yet: nothing is sent rather than an order sized
        // without its cap.
        auto key = g->query_text("SELECT lifecycle_key FROM proposals WHERE id = ?1", p.id);
        if (key && *key)
            lifecycle_refusal = fmt::format("the lifecycle of strategy {} can't be checked yet", **key);
    }

    // 5. The price when the idea was made.
    const std::optional<double> entry_price = proposal_entry_price(db, p.id);

    // 6. The request.
    Execution x;
    if (p.kind == "close") {
        const bool planned = p.plan_lots && std::isfinite(*p.plan_lots) && *p.plan_lots > 0;
        const double lots = planned ? *p.plan_lots : kWholePosition;
        auto r = engine::engine_request_checked(e, engine::cmd::ClosePartial{p.ticket, lots}, source);
        if (!r) x.outcome = {"failed", std::nullopt, engine_failure(r.error())};
        else if (!r->ok()) x.outcome = {"failed", std::nullopt, reply_failure(*r)};
        else if (planned)
            x.outcome = {"executed", std::nullopt,
                         fmt::format("reduced #{} by {} lots", p.ticket,
                                     engine::field_text(r->fields, "LOTS").value_or(text::number_text(*p.plan_lots)))};
        else x.outcome = {"executed", std::nullopt, fmt::format("closed #{}", p.ticket)};
    } else if (p.kind == "modify") {
        engine::cmd::Modify m{p.ticket, std::nullopt, std::nullopt};
        if (p.sl_price > 0) m.stop_loss = p.sl_price;
        if (p.tp_price > 0) m.take_profit = p.tp_price;
        auto r = engine::engine_request_checked(e, m, source);
        if (!r) x.outcome = {"failed", std::nullopt, engine_failure(r.error())};
        else if (!r->ok()) x.outcome = {"failed", std::nullopt, reply_failure(*r)};
        else
            x.outcome = {"executed", std::nullopt,
                         fmt::format("#{} SL {} TP {}", p.ticket, engine::field_text(r->fields, "SL").value_or("?"),
                                     engine::field_text(r->fields, "TP").value_or("?"))};
    } else if (lifecycle_refusal) {
        x.outcome = {"failed", std::nullopt, fmt::format("not sent: {}", *lifecycle_refusal)};
    } else if (auto plan = prepare_desk_order(e, desk, p, source, std::nullopt, entry_price); !plan) {
        x.outcome = {"failed", std::nullopt, plan.error().message};
    } else {
        auto r = engine::engine_request_checked(e, plan->order, source, command_id, approval_class(decider, p));
        x.intent = commands::intent_outcome_from_answer(r, *command_id);
        if (!r) {
            x.outcome = {"failed", std::nullopt, engine_failure(r.error())};
        } else if (!r->ok()) {
            x.outcome = {"failed", std::nullopt, reply_failure(*r)};
        } else {
            x.outcome.risk_pct = plan->risk_pct;
            const auto ticket_text = engine::field_text(r->fields, "TICKET");
            if (auto t = engine::field_i64(r->fields, "TICKET"); t && *t >= 1) x.outcome.ticket = *t;
            const auto fill = engine::fill_from_reply(*r, plan->lots);
            if (fill && fill->state == engine::FillState::Placed) {
                x.outcome.status = "executed";
                x.outcome.result = fmt::format(
                    "MetaTrader accepted order #{} ({} {} lots) but hasn't filled it yet; the app follows it in "
                    "MetaTrader's list",
                    x.outcome.ticket.value_or(0), p.side, text::number_text(plan->lots));
            } else {
                const double point = plan->symbol_data.point;
                const auto price = engine::field_f64(r->fields, "PRICE");
                if (price && plan->expected_price && *plan->expected_price > 0 && point > 0)
                    x.outcome.slippage_points = round1((*price - *plan->expected_price) * (buy ? 1 : -1) / point);
                if (price && *price > 0) {
                    x.fill_price = *price;
                    x.fill_spread = plan->symbol_data.spread;
                    x.point = point;
                }
                const bool filled = fill && (fill->state == engine::FillState::Filled ||
                                             fill->state == engine::FillState::Partial);
                const double lots = filled && fill->filled_lots > 0 ? fill->filled_lots : plan->lots;
                std::string tail;
                if (x.outcome.slippage_points) tail += fmt::format(" (slippage {:+.1f} pts)", *x.outcome.slippage_points);
                if (fill && fill->state == engine::FillState::Partial)
                    tail += fmt::format(" (filled {} of {} lots; the rest is not sent)", text::number_text(lots),
                                        text::number_text(plan->lots));
                x.outcome.status = "executed";
                x.outcome.lots = lots;
                x.outcome.result = fmt::format("ticket #{} {} {} @ {}{}", ticket_text.value_or("?"), p.side,
                                               text::number_text(lots),
                                               engine::field_text(r->fields, "PRICE").value_or("?"), tail);
            }
        }
    }
    x.outcome.account_id = account_id;

    // 7. The entry intent's outcome.
    if (intent_id) {
        strategies::IntentOutcome io;
        if (x.intent) io = *x.intent;
        else
            io = {strategies::IntentOutcome::Kind::Refused, 0,
                  fmt::format("not sent: {}", x.outcome.status == "failed" ? x.outcome.result : "the order didn't go")};
        auto g = db.lock();
        if (auto s = strategies::settle_intent(g.db(), *intent_id, io, e.clock->now_ms()); !s)
            LOG_WARN(kLog, "proposal #{}: its entry outcome ({}) couldn't be recorded ({})", p.id,
                     strategies::intent_outcome_text(io), s.error().message);
    }

    // 8. The log line.
    if (x.outcome.status == "executed")
        LOG_INFO(kLog, "Proposal #{} executed ({}): {}", p.id, decider, x.outcome.result);
    else
        LOG_ERROR(kLog, "Proposal #{} ({} {} {}) failed: {}", p.id, p.kind, p.side, p.symbol, x.outcome.result);

    // 10. The fill against the price when the idea was made.
    const std::int64_t done = e.clock->now_ms();
    if (x.fill_price && x.point > 0) {
        std::optional<double> shortfall;
        if (entry_price && *entry_price > 0) shortfall = round1((buy ? 1 : -1) * (*x.fill_price - *entry_price) / x.point);
        (void)record_fill_facts(db, p.id, *x.fill_price, x.fill_spread, shortfall);
    }

    // 11. The outcome (tried twice before the error is given; the start-up fix-up ends a row left
    // executing).
    CORVANE_TRY(written, record_execution_outcome(db, p.id, x.outcome));
    (void)written;

    // 12. Trade management for a filled open.
    if (x.outcome.status == "executed" && x.fill_price && x.outcome.ticket && *x.outcome.ticket >= 1 &&
        p.kind == "open" && x.point > 0 && p.sl_points >= 1) {
        const double sl = initial_stop_price(buy, *x.fill_price, p.sl_points, x.point);
        if (sl > 0 && sl != *x.fill_price)
            (void)insert_managed_trade(db, *x.outcome.ticket, sl, std::abs(*x.fill_price - sl), done, account_id);
        // A rule's own exits after the fill need saved rules, which this build does not have yet: the
        // trade runs to its stop and target.
    }

    // 13. As stored now.
    CORVANE_TRY(after, load_proposal(db, p.id));
    if (!*after) return fail("proposal not found");
    return std::move(**after);
}

}  // namespace corvane::desk
