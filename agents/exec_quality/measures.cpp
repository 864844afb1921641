#include "agents/exec_quality/measures.hpp"

#include <algorithm>
#include <cmath>

#include "agents/accounts/accounts.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/performance/stats.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

double side_sign(std::string_view side) { return side == "BUY" ? 1.0 : -1.0; }

// 10 to the power of the rounded log10 of |offset / slip|, when that is a finite positive number.
std::optional<double> point_from_offset(double offset, double slip) {
    if (offset == 0 || !std::isfinite(offset) || !std::isfinite(slip) || !(std::fabs(slip) >= 0.5)) return std::nullopt;
    const double p = std::pow(10.0, std::round(std::log10(std::fabs(offset / slip))));
    if (!std::isfinite(p) || !(p > 0)) return std::nullopt;
    return p;
}

}  // namespace

namespace {

const FillRow* fill_at(const ExecIndex& index, std::int64_t entry, std::int64_t account) {
    auto it = index.fills_by_ticket.find(entry);
    if (it == index.fills_by_ticket.end()) return nullptr;
    for (const auto& f : it->second)
        if (f.account_id == account) return &f;
    for (const auto& f : it->second)
        if (!f.account_id) return &f;
    return nullptr;
}

const ProposalFill* proposal_at(const ExecIndex& index, std::int64_t entry, std::int64_t account) {
    auto it = index.proposal_fills_by_ticket.find(entry);
    if (it == index.proposal_fills_by_ticket.end()) return nullptr;
    for (const auto& p : it->second)
        if (p.account_id == account) return &p;
    for (const auto& p : it->second)
        if (!p.account_id || *p.account_id == accounts::kLegacyAccountId) return &p;
    return nullptr;
}

// What one trade joins in the index, looked up once.
struct Joined {
    std::int64_t entry = 0;
    std::string symbol;  // trimmed, upper-cased
    const FillRow* fill = nullptr;
    const ProposalFill* proposal = nullptr;
};

Joined join(const performance::TradeRow& trade, const ExecIndex& index) {
    Joined j;
    j.entry = entry_ticket(trade, index);
    j.symbol = spread_symbol_key(trade.symbol);
    j.fill = fill_at(index, j.entry, trade.account_id);
    j.proposal = proposal_at(index, j.entry, trade.account_id);
    return j;
}

PointValue point_value(const performance::TradeRow& trade, const ExecIndex& index, const Joined& j) {
    PointValue out;
    if (auto it = index.rule_points.find(j.entry); it != index.rule_points.end()) {
        out.point = it->second;
    } else if (auto d = index.symbol_digits.find(j.symbol); d != index.symbol_digits.end()) {
        out.point = std::pow(10.0, -static_cast<double>(d->second));
    } else {
        if (j.fill && j.fill->slip_points) out.point = point_from_offset(j.fill->price_offset, *j.fill->slip_points);
        if (!out.point && j.proposal && j.proposal->fill_vs_entry && j.proposal->shortfall_points)
            out.point = point_from_offset(*j.proposal->fill_vs_entry, *j.proposal->shortfall_points);
    }
    if (!out.point) return out;
    const double point = *out.point;
    const double move = side_sign(trade.side) * (trade.close_price - trade.open_price);
    if (std::fabs(move) / point >= 2 && trade.profit != 0 && ((trade.profit > 0) == (move > 0)))
        out.money_per_point = point * trade.profit / move;
    return out;
}

std::optional<double> spread_at(const std::map<std::pair<std::string, std::int64_t>, SpreadAverage>& averages,
                                std::string symbol_key, std::int64_t utc_ms) {
    auto it = averages.find(std::pair{std::move(symbol_key), hour_of_week(utc_ms)});
    if (it == averages.end() || it->second.n < 3) return std::nullopt;
    return it->second.avg;
}

}  // namespace

std::int64_t entry_ticket(const performance::TradeRow& trade, const ExecIndex& index) {
    if (auto it = index.piece_open_tickets.find(trade.id); it != index.piece_open_tickets.end()) return it->second;
    return trade.ticket;
}

std::vector<std::int64_t> trade_tickets(const performance::TradeRow& trade, const ExecIndex& index) {
    std::vector<std::int64_t> out{entry_ticket(trade, index), trade.ticket};
    if (auto it = index.trade_positions.find(trade.id); it != index.trade_positions.end()) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

const FillRow* trade_fill(const performance::TradeRow& trade, const ExecIndex& index) {
    return fill_at(index, entry_ticket(trade, index), trade.account_id);
}

const ProposalFill* trade_proposal(const performance::TradeRow& trade, const ExecIndex& index) {
    return proposal_at(index, entry_ticket(trade, index), trade.account_id);
}

PointValue trade_point_value(const performance::TradeRow& trade, const ExecIndex& index) {
    return point_value(trade, index, join(trade, index));
}

std::optional<double> estimated_spread(const std::map<std::pair<std::string, std::int64_t>, SpreadAverage>& averages,
                                       std::string_view symbol, std::int64_t utc_ms) {
    return spread_at(averages, spread_symbol_key(symbol), utc_ms);
}

namespace {

constexpr std::int64_t kExitWindowMs = 600'000;

double no_negative_zero(double v) { return v == 0 ? 0.0 : v; }

std::optional<double> finite(std::optional<double> v) {
    if (v && std::isfinite(*v)) return v;
    return std::nullopt;
}

std::optional<double> rounded(std::optional<double> v, int decimals) {
    if (!v) return std::nullopt;
    return text::round_dp(*v, decimals);
}

struct StrategyDim {
    std::string key, label;
};

StrategyDim trade_strategy(const records::TradeStrategyLinks& links, std::int64_t trade_id) {
    const records::TradeStrategyLink link = records::trade_strategy_link(links, trade_id);
    if (link.identity_conflict) return {"identity_check", "Identity check (records to check)"};
    if (link.state == "mixed") return {"mixed", "Mixed"};
    if (link.state == "none_planned") return {"none_planned", "No planned strategy"};
    std::string key;
    if (link.ref_id) {
        auto k = links.ref_kinds.find(*link.ref_id);
        if (k == links.ref_kinds.end()) return {"not_recorded", "Not recorded"};
        key = k->second.first + ":" + k->second.second;
    } else if (link.plan_id) {
        key = "plan:" + text::i64_to_string(*link.plan_id);
    } else {
        return {"not_recorded", "Not recorded"};
    }
    auto names = records::strategy_link_names(links, link);
    std::string label = names ? names->first : key;
    return {std::move(key), std::move(label)};
}

}  // namespace

std::optional<std::int64_t> account_offset(const trade_filter::TradeFilterContext& clock,
                                           std::optional<std::int64_t> account_id) {
    if (clock.account_offsets) {
        if (!account_id) return std::nullopt;
        auto it = clock.account_offsets->find(*account_id);
        if (it == clock.account_offsets->end()) return std::nullopt;
        return it->second;
    }
    return clock.broker_offset_s;
}

TradeExecution measure_trade_execution(const performance::TradeRow& trade, std::string_view source,
                                       const ExecIndex& index, const records::TradeStrategyLinks& links,
                                       const trade_filter::TradeFilterContext& clock,
                                       const performance::ProposalModels& models, const CloseOrders& close_orders) {
    TradeExecution x;
    x.trade_id = trade.id;
    x.account_id = trade.account_id;
    x.ticket = trade.ticket;
    x.lots = trade.lots;
    x.open_ms = trade.open_ms;
    x.close_ms = trade.close_ms;
    x.commission = trade.commission;
    x.swap = trade.swap;
    x.side = trade.side;
    x.account_label = account_display_name(index.account_names, trade.account_id);
    const double sign = side_sign(trade.side);

    const std::vector<std::int64_t> tickets = trade_tickets(trade, index);
    const Joined joined = join(trade, index);
    const FillRow* fill = joined.fill;
    const ProposalFill* proposal = joined.proposal;
    const PointValue pv = point_value(trade, index, joined);
    x.symbol = joined.symbol;
    x.point = pv.point;
    const std::optional<double> v = pv.money_per_point;

    const std::optional<std::int64_t> offset = account_offset(clock, trade.account_id);
    if (offset) x.session = std::string(performance::session_name(trade.open_ms, *offset));

    // Entry spread: measured at the fill, else estimated from the samples of the entry hour.
    std::optional<double> entry_spread;
    bool measured = false;
    {
        std::optional<double> chosen = fill && fill->spread_points ? fill->spread_points
                                       : proposal                 ? proposal->exec_spread_points
                                                                  : std::nullopt;
        if (chosen && std::isfinite(*chosen) && !(*chosen < 0)) {
            entry_spread = chosen;
            measured = true;
            x.spread_source = "measured";
        } else if (offset) {
            entry_spread = spread_at(index.spread_averages, x.symbol, trade.open_ms - *offset * 1000);
            if (entry_spread) x.spread_source = "estimated";
        }
    }
    // Exit spread: estimated at the close hour, else the entry's stands in.
    std::optional<double> exit_spread;
    if (offset) {
        exit_spread = spread_at(index.spread_averages, x.symbol, trade.close_ms - *offset * 1000);
        if (!exit_spread) exit_spread = entry_spread;
    } else if (measured) {
        exit_spread = entry_spread;
    }
    if (exit_spread) x.exit_spread_source = "estimated";

    // Entry slippage.
    const std::optional<double> entry_slip =
        finite(fill && fill->slip_points ? fill->slip_points : proposal ? proposal->slippage_points : std::nullopt);

    // Exit: a close the app sent with a price read, a stop, a target, or something else.
    std::optional<double> exit_slip;
    bool exit_found = false;
    {
        std::vector<const ExitRequest*> matched;
        for (auto t : tickets) {
            auto it = index.exit_requests_by_ticket.find(t);
            if (it == index.exit_requests_by_ticket.end()) continue;
            for (const auto& r : it->second) {
                if (r.account_id && *r.account_id != trade.account_id) continue;
                if (!(std::fabs(r.lots - trade.lots) < 0.005)) continue;
                if (offset && std::llabs(r.sent_ms + *offset * 1000 - trade.close_ms) > kExitWindowMs) continue;
                matched.push_back(&r);
            }
        }
        const ExitRequest* used = nullptr;
        if (offset) {
            for (const auto* r : matched)
                if (!used || std::llabs(r->sent_ms + *offset * 1000 - trade.close_ms) <
                                 std::llabs(used->sent_ms + *offset * 1000 - trade.close_ms))
                    used = r;
        } else if (matched.size() == 1) {
            used = matched.front();
        }
        if (used) {
            const std::optional<double> point = used->point ? used->point : pv.point;
            if (point && *point > 0) {
                exit_slip = no_negative_zero(text::round_dp(sign * (used->requested - trade.close_price) / *point, 1));
                x.exit_level = used->requested;
                x.exit_level_source = "price_read";
                x.exit_kind = used->kind == "partial" ? "partial" : "close";
                exit_found = true;
            }
        }
    }
    if (!exit_found && pv.point) {
        const double point = *pv.point;
        if (trade.sl > 0) {
            const double s = sign * (trade.sl - trade.close_price) / point;
            if (s >= -0.5) {
                x.exit_kind = "stop";
                exit_slip = text::round_dp(std::max(s, 0.0), 1);
                x.exit_level = trade.sl;
                x.exit_level_source = "stop_level";
                x.stop_slip = exit_slip;
                exit_found = true;
            }
        }
        if (!exit_found && trade.tp > 0) {
            const double s = sign * (trade.close_price - trade.tp) / point;
            if (s >= -0.5) {
                x.exit_kind = "target";
                exit_slip = no_negative_zero(-text::round_dp(std::max(s, 0.0), 1));
                x.exit_level = trade.tp;
                x.exit_level_source = "target_level";
                exit_found = true;
            }
        }
    }
    if (!exit_found) {
        x.exit_kind = "other";
        for (auto t : tickets) {
            auto it = close_orders.find(t);
            if (it == close_orders.end() || it->second.empty()) continue;
            const CloseOrder* found = nullptr;
            if (!offset) {
                found = &it->second.front();
            } else {
                for (const auto& o : it->second)
                    if (std::llabs(o.sent_ms + *offset * 1000 - trade.close_ms) < kExitWindowMs + 1) {
                        found = &o;
                        break;
                    }
            }
            if (found) {
                x.exit_kind = found->partial ? "partial" : "close";
                break;
            }
        }
    }

    if (proposal) x.idea_shortfall = rounded(finite(proposal->shortfall_points), 1);

    // Money, from the unrounded money per point.
    if (v && entry_spread && exit_spread) x.spread_cost = text::round_dp(*v * (*entry_spread + *exit_spread) * 0.5, 2);
    if (v && (entry_slip || exit_slip))
        x.slippage_cost = text::round_dp(*v * (entry_slip.value_or(0) + exit_slip.value_or(0)), 2);
    if (v && exit_slip) x.exit_slip_money = text::round_dp(*v * *exit_slip, 2);

    x.money_per_point = rounded(v, 6);
    x.entry_spread = rounded(entry_spread, 1);
    x.exit_spread = rounded(exit_spread, 1);
    x.entry_slip = rounded(entry_slip, 1);
    x.exit_slip = exit_slip;

    auto strategy = trade_strategy(links, trade.id);
    x.strategy_key = std::move(strategy.key);
    x.strategy_label = std::move(strategy.label);

    x.source = std::string(source);
    if (source == "trend") {
        auto model = performance::trade_model(models, trade);
        if (model && *model == "trend portfolio (code)") x.source = "portfolio";
    }
    x.order_type = fill || proposal ? "app_market" : "outside";

    const double net = trade.profit + trade.swap + trade.commission;
    x.net = text::round_dp(net, 2);
    x.costs = text::round_dp(x.spread_cost.value_or(0) + x.slippage_cost.value_or(0) - trade.commission - trade.swap, 2);
    x.gross = text::round_dp(x.costs + net, 2);
    x.money_missing = !v && ((entry_spread && exit_spread) || entry_slip || exit_slip);
    return x;
}

}  // namespace corvane::exec_quality
