#include "app/desk/desk_order.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "agents/desk/proposals.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/sizing.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"

namespace corvane::desk {
namespace {

constexpr std::string_view kLog = "corvane_desktop_lib::desk";

// The smaller of two values; a value that is not a number is passed over.
double smaller(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// A symbol that could add fields or lines to a wire command is refused before any request.
bool wire_safe_symbol(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f || c == '|') return false;
    return true;
}

}  // namespace

std::string missing_contract_data_text(std::string_view symbol, const engine::FieldMap& fields) {
    std::vector<std::string> missing;
    for (std::string_view key : {"QUOTE.POINT", "QUOTE.TICK_SIZE", "QUOTE.TICK_VALUE", "QUOTE.LOT_MIN", "QUOTE.LOT_MAX"})
        if (!engine::field_text(fields, key)) missing.emplace_back(key.substr(6));
    return fmt::format("MetaTrader sent no contract data for {} (missing {}). The Gantrel running on your chart is older "
                       "than v2.20: MetaTrader does not always reload a recompiled EA. Remove Gantrel from the chart and "
                       "attach it again.",
                       symbol, fmt::join(missing, ", "));
}

Result<DeskOrderPlan> prepare_desk_order(engine::Engine& e, const settings::DeskSettings& desk, const Proposal& p,
                                         std::string_view source, std::optional<double> lifecycle_cap_pct,
                                         std::optional<double> entry_price) {
    if (!is_buy_or_sell(p.side)) return fail("open proposal without BUY/SELL");
    if (!wire_safe_symbol(p.symbol)) return fail(fmt::format("'{}' is not a symbol name", p.symbol));
    const bool buy = is_buy(p.side);

    // 1. A fresh snapshot of the symbol.
    auto reply = engine::engine_request(e, engine::cmd::Snapshot{p.symbol, std::monostate{}}, source);
    if (!reply) return fail(reply.error().message);
    if (!reply->ok()) return fail(fmt::format("{} {}", reply->kind, reply->detail.value_or("")));
    auto snap = engine::parse_snapshot_reply(*reply);
    if (!snap) return fail("incomplete snapshot from the terminal");

    // 2. Contract data.
    if (!snap->spec) {
        std::string sentence = missing_contract_data_text(snap->symbol, reply->fields);
        LOG_ERROR(kLog, "{} Raw snapshot: {}", sentence, text::truncate_chars(reply->raw, 400));
        return fail(std::move(sentence));
    }
    const engine::SymbolSpec& spec = *snap->spec;

    // 3. Risk percentage.
    double risk_pct = engine::risk_state(e).sizing_risk_pct;
    if (source == "auto" && desk.auto_max_risk_pct > 0) risk_pct = smaller(risk_pct, desk.auto_max_risk_pct);
    if (lifecycle_cap_pct) risk_pct = smaller(risk_pct, *lifecycle_cap_pct);

    // 4. Stop and target.
    if (p.sl_points < 1) return fail(fmt::format("stop distance {} points is not a stop; an open order needs one", p.sl_points));
    if (p.sl_points > kMaxDistancePoints)
        return fail(fmt::format("stop distance {} points is above the {} point maximum", p.sl_points, kMaxDistancePoints));
    if (p.tp_points < 0 || p.tp_points > kMaxDistancePoints)
        return fail(fmt::format("target distance {} points is outside 0..{}", p.tp_points, kMaxDistancePoints));

    // 5. Sizing distance, padded for slippage; the order keeps the plain stop.
    const auto sl_points = static_cast<std::uint32_t>(p.sl_points);
    const auto limits = engine::engine_risk_limits(e);
    const std::uint32_t sizing_points =
        limits.slippage_buffer_pct > 0 ? risk::widened_stop_points(sl_points, limits.slippage_buffer_pct) : sl_points;

    // 6. Lots by risk.
    auto sized = risk::size_by_risk(spec, sizing_points, snap->equity, risk_pct);
    if (!sized) return fail(sized.error());
    double lots = *sized;

    // 7. Planned lots.
    if (p.plan_lots && std::isfinite(*p.plan_lots) && *p.plan_lots > 0) {
        const double step = spec.lot_step > 0 ? spec.lot_step : 0.01;
        const double planned = std::round(step * std::floor(*p.plan_lots / step + 1e-9) * 1e8) / 1e8;
        if (spec.lot_min > planned + 1e-12)
            return fail(fmt::format("the planned {} lots are below the broker's minimum of {} lots",
                                    text::number_text(*p.plan_lots), text::number_text(spec.lot_min)));
        lots = std::min(lots, planned);
    }

    // 8. Expected price.
    const std::optional<double> expected = buy ? snap->ask : snap->bid;

    // 9. Auto mode: has price run away since the idea?
    if (source == "auto") {
        if (auto drift = price_drift_check(p.side, entry_price, expected, p.sl_points, spec.point, desk.auto_max_drift_pct))
            return fail(fmt::format("not sent: {}", *drift));
    }

    DeskOrderPlan plan;
    plan.order.symbol = snap->symbol;
    plan.order.side = buy ? engine::Side::Buy : engine::Side::Sell;
    plan.order.lots = lots;
    plan.order.sl_points = sl_points;
    plan.order.tp_points = static_cast<std::uint32_t>(p.tp_points);
    plan.order.magic = desk.magic;
    plan.expected_price = expected;
    plan.symbol_data = spec;
    plan.lots = lots;
    plan.risk_pct = risk_pct;
    plan.equity = snap->equity;
    return plan;
}

}  // namespace corvane::desk
