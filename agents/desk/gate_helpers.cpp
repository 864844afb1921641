#include "agents/desk/gate_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::desk {

std::optional<double> constant_no_key(const Proposal&) { return std::nullopt; }

std::vector<Proposal> order_proposals(std::vector<Proposal> proposals, const ProposalKey& key) {
    std::vector<std::optional<double>> keys;
    keys.reserve(proposals.size());
    for (const Proposal& p : proposals) keys.push_back(key ? key(p) : std::nullopt);
    std::vector<std::size_t> order(proposals.size());
    std::iota(order.begin(), order.end(), 0);
    constexpr double kLowest = -std::numeric_limits<double>::infinity();
    constexpr double kHighest = std::numeric_limits<double>::infinity();
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Proposal& x = proposals[a];
        const Proposal& y = proposals[b];
        const bool xo = x.kind == "open", yo = y.kind == "open";
        if (xo != yo) return !xo;
        const std::int64_t xq = x.quality.value_or(-1), yq = y.quality.value_or(-1);
        if (xq != yq) return xq > yq;
        const double xk = keys[a].value_or(kLowest), yk = keys[b].value_or(kLowest);
        if (xk != yk) return xk > yk;
        const double xc = x.cost_pct_r.value_or(kHighest), yc = y.cost_pct_r.value_or(kHighest);
        if (xc != yc) return xc < yc;
        return x.id < y.id;
    });
    std::vector<Proposal> out;
    out.reserve(proposals.size());
    for (std::size_t i : order) out.push_back(std::move(proposals[i]));
    return out;
}

Result<std::vector<std::string>> normalize_skip_symbols(const std::vector<std::string>& current,
                                                        const std::vector<std::string>& add,
                                                        const std::vector<std::string>& suggested) {
    std::vector<std::string> out;
    for (const std::string& s : current) {
        std::string up = text::to_upper_ascii(text::trim(s));
        if (!up.empty()) out.push_back(std::move(up));
    }
    for (const std::string& s : add) {
        std::string up = text::to_upper_ascii(text::trim(s));
        const bool ok = std::any_of(suggested.begin(), suggested.end(), [&](const std::string& g) {
            return text::to_upper_ascii(text::trim(g)) == up;
        });
        if (!ok) return fail(fmt::format("{} isn't one the check suggests skipping now; look at it again", up));
        out.push_back(std::move(up));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<SentOrder> merge_unlisted_orders(CheckupReport& report, const std::vector<SentOrder>& orders) {
    std::vector<SentOrder> kept;
    for (const SentOrder& o : orders) {
        if (o.ticket && std::any_of(report.positions.begin(), report.positions.end(),
                                    [&](const CheckupPosition& p) { return p.ticket == *o.ticket; }))
            continue;
        std::optional<double> r;
        if (report.equity && *report.equity > 0 && o.risk_money) {
            r = std::round(*o.risk_money / *report.equity * 1000) / 10;
            if (o.has_stop && report.heat_pct) report.heat_pct = std::round((*r + *report.heat_pct) * 10) / 10;
            if (!o.has_stop) ++report.unstopped;
        } else if (o.has_stop) {
            report.heat_pct.reset();
        } else {
            ++report.unstopped;
        }
        CheckupPosition p;
        p.ticket = o.ticket.value_or(0);
        p.symbol = text::to_upper_ascii(text::trim(o.symbol));
        p.side = o.side;
        p.lots = o.lots;
        p.risk_money = o.risk_money;
        p.risk_pct = r;
        p.notes = {"sent moments ago; MetaTrader hasn't listed it yet"};
        report.positions.push_back(std::move(p));
        kept.push_back(o);
    }
    if (!kept.empty()) rebuild_exposure(report);
    return kept;
}

std::map<std::pair<std::string, int>, Exposure> currency_direction_exposure(const std::vector<CheckupPosition>& positions) {
    std::map<std::pair<std::string, int>, Exposure> out;
    for (const CheckupPosition& p : positions) {
        for (const Leg& leg : currency_legs(p.symbol, p.side)) {
            Exposure& e = out[{leg.name, leg.sign}];
            ++e.count;
            if (e.risk_pct) {
                if (p.risk_pct) *e.risk_pct += *p.risk_pct;
                else e.risk_pct.reset();
            }
        }
    }
    return out;
}

}  // namespace corvane::desk
