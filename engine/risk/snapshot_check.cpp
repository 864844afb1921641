#include "engine/risk/snapshot_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/text/text.hpp"
#include "engine/risk/book_risk.hpp"

namespace corvane::risk {

namespace {

constexpr std::string_view kHint = "update Gantrel from the app (2.24 or newer reports it)";

bool spec_values_known(const std::optional<SymbolSpec>& spec) {
    return spec && spec->point > 0.0 && spec->tick_size > 0.0 && spec->tick_value > 0.0;
}

double stop_money(const SymbolSpec& spec, double lots, std::uint32_t stop_points) {
    return lots * (spec.point * stop_points / spec.tick_size) * spec.tick_value;
}

double share_of(double money, double equity) {
    if (equity <= 0.0) return std::numeric_limits<double>::infinity();
    return money / equity * 100.0;
}

bool carries_inflight_note(std::string_view code) {
    static constexpr std::string_view codes[] = {
        "MAX_OPEN_POSITIONS", "MAX_POSITIONS_PER_SYMBOL", "NETTING_POSITION_OPEN", "MAX_TOTAL_LOTS",
        "MARGIN_CAP",         "MARGIN_UNKNOWN",           "NOTIONAL_CAP",          "NOTIONAL_UNKNOWN",
        "OPEN_RISK_CAP",      "CURRENCY_RISK_CAP",        "RISK_DATA_UNKNOWN",     "STRATEGY_MAX_OPEN"};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

Verdict limited_live_caps(const engine::cmd::Order& o, const TerminalSnapshot& snap, const LimitedLiveContext& ctx) {
    if (!(std::isfinite(ctx.risk_pct) && ctx.risk_pct > 0.0)) {
        return refuse("STRATEGY_RISK_CAP",
                      fmt::format("{} is in Limited live without a risk cap; set one before it trades", ctx.name));
    }
    if (o.sl_points == 0) {
        return refuse("STRATEGY_RISK_CAP",
                      fmt::format("{} is in Limited live: an order needs a stop to be measured against its cap", ctx.name));
    }
    if (!spec_values_known(snap.spec)) {
        return refuse("STRATEGY_RISK_CAP",
                      fmt::format("{} is in Limited live and this order's risk can't be measured (no tick value from "
                                  "MetaTrader)",
                                  ctx.name));
    }
    double share = share_of(stop_money(*snap.spec, o.lots, o.sl_points), snap.equity);
    if (share > ctx.risk_pct + kEps) {
        return refuse("STRATEGY_RISK_CAP",
                      fmt::format("{} is in Limited live: this order risks {}% of equity to its stop, its cap is {}%",
                                  ctx.name, fixed_number(share, 2), plain_number(ctx.risk_pct)));
    }
    if (ctx.max_open != 0) {
        auto open = count_strategy_positions(snap.rows, ctx);
        if (static_cast<std::uint64_t>(open) + 1 > ctx.max_open) {
            return refuse("STRATEGY_MAX_OPEN",
                          fmt::format("{} is in Limited live with at most {} position(s) open; {} are open", ctx.name,
                                      ctx.max_open, open));
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_unattended(std::string_view source) { return text::iequals_ascii(source, "auto"); }

MarginProjection project_margin(const TerminalSnapshot& snap, double lots) {
    if (snap.equity <= 0.0) return {false, 0, "the account equity isn't known"};
    if (!snap.spec) {
        return {false, 0, fmt::format("MetaTrader sent no contract data for {}; {}", snap.symbol, kHint)};
    }
    if (!snap.margin) return {false, 0, fmt::format("MetaTrader didn't report the margin in use; {}", kHint)};
    if (!snap.spec->margin_per_lot) {
        return {false, 0,
                fmt::format("MetaTrader didn't report the margin for one lot of {} (the market may be closed); {}",
                            snap.symbol, kHint)};
    }
    return {true, (*snap.margin + lots * *snap.spec->margin_per_lot) / snap.equity * 100.0, {}};
}

NotionalProjection project_notional(const TerminalSnapshot& snap, double lots) {
    using K = NotionalProjection::Kind;
    if (snap.equity <= 0.0) return {K::Unknown, 0, "the account equity isn't known"};
    double sum = 0;
    std::size_t missing = 0;
    for (const auto& row : snap.rows) {
        if (!row.is_market) continue;
        if (row.notional && *row.notional > 0.0 && row.lots > 0.0) {
            sum += *row.notional;
        } else if (!row.notional || (*row.notional <= 0.0 && row.lots > 0.0)) {
            ++missing;
        }
    }
    if (!snap.spec) {
        return {K::Unknown, 0, fmt::format("MetaTrader sent no contract data for {}; {}", snap.symbol, kHint)};
    }
    if (!snap.bid && !snap.ask) return {K::Unknown, 0, fmt::format("there's no live price for {}", snap.symbol)};
    const double price = snap.ask ? *snap.ask : *snap.bid;
    if (snap.spec->tick_size > 0.0 && price > 0.0 && snap.spec->tick_value > 0.0) {
        double multiple = (sum + lots * price * snap.spec->tick_value / snap.spec->tick_size) / snap.equity;
        if (missing > 0) {
            return {K::Partial, multiple,
                    fmt::format("{} open position(s) have no value (notional) from MetaTrader; {}", missing, kHint)};
        }
        return {K::Known, multiple, {}};
    }
    return {K::Unknown, 0, fmt::format("MetaTrader didn't report {}'s tick value", snap.symbol)};
}

std::uint32_t count_strategy_positions(const std::vector<SnapshotRow>& rows, const LimitedLiveContext& ctx) {
    std::uint32_t n = 0;
    for (const auto& row : rows) {
        if (!row.is_market || !row.ticket) continue;
        const auto ticket = static_cast<std::int64_t>(*row.ticket);
        if (std::find(ctx.tickets.begin(), ctx.tickets.end(), ticket) != ctx.tickets.end()) ++n;
    }
    return n;
}

Verdict check_book_limits(const engine::EngineCommand& command, const RiskLimits& limits,
                          std::optional<double> start_equity, const TerminalSnapshot& snap, bool unattended) {
    const auto* o = std::get_if<engine::cmd::Order>(&command);
    if (!o) return std::nullopt;

    if (start_equity && *start_equity > 0.0 && limits.daily_loss_limit_pct > 0.0) {
        double loss = (*start_equity - snap.equity) / *start_equity * 100.0;
        if (loss >= limits.daily_loss_limit_pct - kEps) {
            return refuse("DAILY_LOSS_LIMIT",
                          fmt::format("equity {} is {}% below today's start {}", fixed_number(snap.equity, 2),
                                      fixed_number(loss, 1), fixed_number(*start_equity, 2)));
        }
    }
    std::uint32_t open = 0, on_symbol = 0;
    double total = o->lots;
    for (const auto& row : snap.rows) {
        if (!row.is_market) continue;
        ++open;
        total += row.lots;
        if (text::iequals_ascii(row.symbol, snap.symbol)) ++on_symbol;
    }
    if (snap.netting && on_symbol > 0) {
        return refuse("NETTING_POSITION_OPEN",
                      fmt::format("this MetaTrader 5 account holds one position per symbol (netting): a new {} order "
                                  "would change the open position instead of opening a new trade. Close or adjust "
                                  "the open {} position instead",
                                  snap.symbol, snap.symbol));
    }
    if (limits.max_open_positions != 0 && open >= limits.max_open_positions) {
        return refuse("MAX_OPEN_POSITIONS",
                      fmt::format("{} positions open (limit {})", open, limits.max_open_positions));
    }
    if (limits.max_positions_per_symbol != 0 && on_symbol >= limits.max_positions_per_symbol) {
        return refuse("MAX_POSITIONS_PER_SYMBOL", fmt::format("{} {} positions open (limit {})", on_symbol,
                                                              snap.symbol, limits.max_positions_per_symbol));
    }
    if (limits.max_total_lots > 0.0 && total > limits.max_total_lots + kEps) {
        return refuse("MAX_TOTAL_LOTS", fmt::format("{} lots total would exceed {}", fixed_number(total, 2),
                                                    plain_number(limits.max_total_lots)));
    }
    if (snap.spec) {
        const auto& spec = *snap.spec;
        if (spec.lot_min > 0.0 && o->lots + kEps < spec.lot_min) {
            return refuse("LOTS_BELOW_MIN", fmt::format("{} is below the broker minimum of {}", plain_number(o->lots),
                                                        plain_number(spec.lot_min)));
        }
        if (spec.lot_max > 0.0 && o->lots > spec.lot_max + kEps) {
            return refuse("LOTS_ABOVE_BROKER_MAX", fmt::format("{} is above the broker maximum of {}",
                                                               plain_number(o->lots), plain_number(spec.lot_max)));
        }
        if (o->sl_points != 0) {
            if (spec.stop_level > 0.0 && o->sl_points < spec.stop_level) {
                return refuse("STOP_TOO_TIGHT", fmt::format("a {}-point stop is inside the broker's minimum of {} points",
                                                            o->sl_points, plain_number(spec.stop_level)));
            }
            if (limits.min_stop_spreads > 0.0 && spec.spread) {
                const double spread = *spec.spread;
                const double floor = std::trunc(limits.min_stop_spreads * spread);
                if (spread > 0.0 && o->sl_points < floor) {
                    return refuse("STOP_TOO_TIGHT",
                                  fmt::format("a {}-point stop is less than {} spreads (spread {} points now, floor {} "
                                              "points)",
                                              o->sl_points, plain_number(limits.min_stop_spreads),
                                              plain_number(spread), plain_number(floor)));
                }
            }
        }
    }
    if (limits.max_margin_pct > 0.0) {
        auto m = project_margin(snap, o->lots);
        if (m.known && m.pct > limits.max_margin_pct + kEps) {
            std::string order_part;
            if (snap.spec && snap.spec->margin_per_lot) {
                order_part = fmt::format(" + {} for this order", fixed_number(o->lots * *snap.spec->margin_per_lot, 2));
            }
            return refuse("MARGIN_CAP",
                          fmt::format("used margin would be {}% of equity ({} now{}), limit {}%", fixed_number(m.pct, 0),
                                      fixed_number(snap.margin.value_or(0.0), 2), order_part,
                                      plain_number(limits.max_margin_pct)));
        }
        if (!m.known && unattended) {
            return refuse("MARGIN_UNKNOWN",
                          fmt::format("the margin cap ({}% of equity) can't be checked: {}. Unattended orders wait "
                                      "until it can",
                                      plain_number(limits.max_margin_pct), m.reason));
        }
    }
    if (limits.max_notional_x > 0.0) {
        using K = NotionalProjection::Kind;
        auto n = project_notional(snap, o->lots);
        if (n.kind != K::Unknown && n.multiple > limits.max_notional_x + kEps) {
            return refuse("NOTIONAL_CAP",
                          fmt::format("open positions would total {}× equity ({}), limit {}×", fixed_number(n.multiple, 1),
                                      fixed_number(n.multiple * snap.equity, 0), plain_number(limits.max_notional_x)));
        }
        if (n.kind != K::Known && unattended) {
            return refuse("NOTIONAL_UNKNOWN",
                          fmt::format("the notional cap ({}× equity) can't be checked: {}. Unattended orders wait "
                                      "until it can",
                                      plain_number(limits.max_notional_x), n.reason));
        }
    }
    if (limits.max_risk_per_trade_pct > 0.0) {
        if (o->sl_points == 0) return refuse("STOP_LOSS_REQUIRED", "a stop loss is needed to cap risk per trade");
        if (!spec_values_known(snap.spec)) {
            return refuse("SYMBOL_SPEC_UNAVAILABLE",
                          "the terminal did not report tick value; update the Gantrel EA to v2.20+");
        }
        double risk = stop_money(*snap.spec, o->lots, o->sl_points);
        double share = share_of(risk, snap.equity);
        if (share > limits.max_risk_per_trade_pct + kEps) {
            return refuse("RISK_PER_TRADE",
                          fmt::format("stop loss risks {} ({}% of equity), limit is {}%", fixed_number(risk, 2),
                                      fixed_number(share, 2), plain_number(limits.max_risk_per_trade_pct)));
        }
    }
    return std::nullopt;
}

Verdict check_prepared_snapshot(const engine::EngineCommand& command, const RiskLimits& limits,
                                std::optional<double> start_equity, const TerminalSnapshot& snap,
                                bool unattended, const std::optional<LimitedLiveContext>& live,
                                std::string_view inflight_note, const ChallengeInputs& challenge,
                                std::int64_t now_ms) {
    auto verdict = [&]() -> Verdict {
        if (auto v = check_book_limits(command, limits, start_equity, snap, unattended)) return v;
        if (auto v = challenge_checks(challenge, command, &snap, now_ms)) return v;
        const auto* o = std::get_if<engine::cmd::Order>(&command);
        if (!o) return std::nullopt;
        if (limits.max_open_risk_pct > 0.0 || limits.max_currency_risk_pct > 0.0) {
            auto before = measure_book_risk(snap, now_ms);
            auto after = add_order_to_book(before, snap, o->side, o->lots);
            if (auto v = check_open_and_currency_risk(before, after, limits, command_label(command))) return v;
        }
        if (live) {
            if (auto v = limited_live_caps(*o, snap, *live)) return v;
        }
        return std::nullopt;
    }();
    if (verdict && !inflight_note.empty() && carries_inflight_note(verdict->code)) {
        verdict->message += inflight_note;
    }
    return verdict;
}

Verdict check_against_snapshot(const engine::EngineCommand& command, const RiskLimits& limits,
                               std::optional<double> start_equity, const TerminalSnapshot& snap,
                               std::string_view source, const std::optional<LimitedLiveContext>& live,
                               std::int64_t now_ms, const ChallengeInputs& challenge,
                               const InflightLoader& inflight) {
    if (!is_unattended(source)) {
        return check_prepared_snapshot(command, limits, start_equity, snap, false, live, {}, challenge, now_ms);
    }
    Result<InflightMerge> merged =
        inflight ? inflight(snap, live) : Result<InflightMerge>(fail("the order log is not open"));
    if (!merged) {
        return refuse("PRETRADE_CHECK_FAILED",
                      fmt::format("the orders sent moments ago couldn't be read from the order log ({}), so an "
                                  "unattended order waits",
                                  merged.error().message));
    }
    return check_prepared_snapshot(command, limits, start_equity, merged->snapshot, true, merged->live, merged->note,
                                   challenge, now_ms);
}

std::vector<CapUnknown> cap_unknowns(const engine::EngineCommand& request, const TerminalSnapshot& snap, double lots,
                                     double max_margin_pct, double max_notional_x) {
    std::vector<CapUnknown> out;
    if (!std::holds_alternative<engine::cmd::Order>(request)) return out;
    if (max_margin_pct > 0.0) {
        auto m = project_margin(snap, lots);
        if (!m.known) out.push_back({m.reason, "MARGIN_UNKNOWN", "Margin cap"});
    }
    if (max_notional_x > 0.0) {
        auto n = project_notional(snap, lots);
        if (n.kind == NotionalProjection::Kind::Unknown) out.push_back({n.reason, "NOTIONAL_UNKNOWN", "Notional cap"});
    }
    return out;
}

}  // namespace corvane::risk
