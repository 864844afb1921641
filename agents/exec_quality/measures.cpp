#include "agents/exec_quality/measures.hpp"

#include <algorithm>
#include <cmath>

#include "agents/accounts/accounts.hpp"
#include "agents/exec_quality/spread_samples.hpp"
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
    auto it = index.fills_by_ticket.find(entry_ticket(trade, index));
    if (it == index.fills_by_ticket.end()) return nullptr;
    for (const auto& f : it->second)
        if (f.account_id == trade.account_id) return &f;
    for (const auto& f : it->second)
        if (!f.account_id) return &f;
    return nullptr;
}

const ProposalFill* trade_proposal(const performance::TradeRow& trade, const ExecIndex& index) {
    auto it = index.proposal_fills_by_ticket.find(entry_ticket(trade, index));
    if (it == index.proposal_fills_by_ticket.end()) return nullptr;
    for (const auto& p : it->second)
        if (p.account_id == trade.account_id) return &p;
    for (const auto& p : it->second)
        if (!p.account_id || *p.account_id == accounts::kLegacyAccountId) return &p;
    return nullptr;
}

PointValue trade_point_value(const performance::TradeRow& trade, const ExecIndex& index) {
    PointValue out;
    if (auto it = index.rule_points.find(entry_ticket(trade, index)); it != index.rule_points.end()) {
        out.point = it->second;
    } else if (auto d = index.symbol_digits.find(text::to_upper_unicode(text::trim(trade.symbol)));
               d != index.symbol_digits.end()) {
        out.point = std::pow(10.0, -static_cast<double>(d->second));
    } else {
        const FillRow* fill = trade_fill(trade, index);
        if (fill && fill->slip_points) out.point = point_from_offset(fill->price_offset, *fill->slip_points);
        if (!out.point) {
            const ProposalFill* p = trade_proposal(trade, index);
            if (p && p->fill_vs_entry && p->shortfall_points)
                out.point = point_from_offset(*p->fill_vs_entry, *p->shortfall_points);
        }
    }
    if (!out.point) return out;
    const double point = *out.point;
    const double move = side_sign(trade.side) * (trade.close_price - trade.open_price);
    if (std::fabs(move) / point >= 2 && trade.profit != 0 && ((trade.profit > 0) == (move > 0)))
        out.money_per_point = point * trade.profit / move;
    return out;
}

std::optional<double> estimated_spread(const std::map<std::pair<std::string, std::int64_t>, SpreadAverage>& averages,
                                       std::string_view symbol, std::int64_t utc_ms) {
    auto it = averages.find(std::pair{spread_symbol_key(symbol), hour_of_week(utc_ms)});
    if (it == averages.end() || it->second.n < 3) return std::nullopt;
    return it->second.avg;
}

}  // namespace corvane::exec_quality
