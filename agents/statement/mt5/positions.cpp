#include "agents/statement/mt5/positions.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <fmt/format.h>

#include "agents/statement/values.hpp"

namespace corvane::statement {
namespace {

struct Position {
    std::int64_t number = 0;
    std::string symbol;
    std::string side;
    std::string comment;
    std::optional<std::int64_t> opened_at;
    bool opened = false;
    double open_price = 0;
    double opened_volume = 0;
    double opening_commission = 0;
    double opening_fee = 0;
    double remaining = 0;
    std::vector<const DealRow*> closes;
    std::optional<std::string> reason;
    bool tied = false;

    void leave_out(std::string why) {
        if (!reason) reason = std::move(why);
    }
};

class Grouper {
public:
    Grouper(bool netting, const PositionsTable& table) : netting_(netting), table_(table) {}

    GroupedDeals run(const std::vector<DealRow>& deals) {
        std::vector<const DealRow*> order;
        for (const auto& d : deals)
            if (d.is_trade()) order.push_back(&d);
        std::stable_sort(order.begin(), order.end(), [](const DealRow* a, const DealRow* b) {
            return a->time_ms != b->time_ms ? a->time_ms < b->time_ms : a->deal < b->deal;
        });
        for (const DealRow* d : order) {
            if (!(d->volume > 0)) {
                reject(*d, fmt::format("deal #{}: no volume", d->deal));
            } else if (d->direction == "in") {
                open(*d);
            } else if (d->direction.empty()) {
                reject(*d, fmt::format("deal #{}: a {} deal with no direction", d->deal, d->type));
            } else {
                close(*d);
            }
        }
        finish();
        return std::move(out_);
    }

private:
    void reject(const DealRow& d, std::string message) {
        out_.outcomes.push_back(RowOutcome{d.location, "rejected", std::move(message)});
    }

    std::vector<std::int64_t>& open_list(const std::string& symbol) { return open_lists_[symbol]; }

    void open(const DealRow& d) {
        std::int64_t number = 0;
        if (d.position) {
            number = *d.position;
        } else {
            auto& list = open_list(d.symbol);
            number = (netting_ && !list.empty()) ? list.front() : d.order;
        }
        if (number < 1) {
            reject(d, fmt::format("deal #{}: neither its order nor its position is given, so it can't be tied to a "
                                  "position",
                                  d.deal));
            return;
        }
        auto [it, created] = positions_.try_emplace(number);
        Position& p = it->second;
        if (created) {
            p.number = number;
            p.symbol = d.symbol;
            p.side = d.type;
        } else if (p.side != d.type || p.symbol != d.symbol) {
            p.leave_out(fmt::format(
                "position #{} has entries on both sides or symbols, which the journal can't represent", number));
        }
        if (!p.opened) {
            p.opened = true;
            p.opened_at = d.time_ms;
            p.open_price = d.price;
            p.comment = d.comment;
        }
        p.opened_volume += d.volume;
        p.remaining += d.volume;
        p.opening_commission += d.commission;
        p.opening_fee += d.fee;
        auto& list = open_list(d.symbol);
        if (std::find(list.begin(), list.end(), number) == list.end()) list.push_back(number);
    }

    void close(const DealRow& d) {
        const std::string closed_side = d.type == "sell" ? "buy" : "sell";
        if (d.position) {
            auto it = positions_.find(*d.position);
            if (it == positions_.end()) {
                reject(d, fmt::format("deal #{} closes position #{}, whose opening deal is before the statement starts",
                                      d.deal, *d.position));
                return;
            }
            apply(it->second, d, closed_side);
            return;
        }
        std::vector<Position*> candidates;
        for (std::int64_t n : open_list(d.symbol)) {
            Position& p = positions_.at(n);
            if (p.side == closed_side && p.remaining > kVolumeTolerance) candidates.push_back(&p);
        }
        if (candidates.empty()) {
            reject(d, fmt::format("deal #{} closes a {} position on {} that the statement doesn't open (its opening "
                                  "deal is probably before the statement starts)",
                                  d.deal, closed_side, d.symbol));
            return;
        }
        if (candidates.size() == 1 || netting_) {
            apply(*candidates.front(), d, closed_side);
            return;
        }
        std::vector<Position*> matches;
        for (Position* p : candidates) {
            auto row = table_.find(p->number);
            if (row != table_.end() && row->second.close_ms && *row->second.close_ms == d.time_ms &&
                std::fabs(p->remaining - d.volume) < kVolumeTolerance)
                matches.push_back(p);
        }
        if (matches.size() == 1) {
            matches.front()->tied = true;
            apply(*matches.front(), d, closed_side);
            return;
        }
        std::string list;
        for (Position* p : candidates) {
            if (!list.empty()) list += ", ";
            list += fmt::format("#{}", p->number);
        }
        reject(d, fmt::format("deal #{} closes one of the open {} positions on {} ({}) and the report doesn't say which",
                              d.deal, closed_side, d.symbol, list));
        for (Position* p : candidates)
            p->leave_out(fmt::format(
                "a closing deal on {} couldn't be tied to this position or another ({}), so its records aren't certain",
                d.symbol, list));
    }

    void apply(Position& p, const DealRow& d, const std::string& closed_side) {
        if (p.side != closed_side)
            p.leave_out(fmt::format("deal #{} closes position #{} on the same side it opened", d.deal, p.number));
        if (d.direction == "inout")
            p.leave_out(fmt::format("deal #{} reverses position #{} (in/out, a netting account): the journal can't "
                                    "represent a reversal, so this position is left out",
                                    d.deal, p.number));
        p.closes.push_back(&d);
        p.remaining -= d.volume;
        if (p.remaining < -kVolumeTolerance)
            p.leave_out(fmt::format("position #{} is closed by more volume than it opened", p.number));
        if (p.remaining <= kVolumeTolerance) {
            auto& list = open_list(d.symbol);
            list.erase(std::remove(list.begin(), list.end(), p.number), list.end());
        }
    }

    void finish() {
        std::vector<StatementTrade> trades;
        for (auto& [number, p] : positions_) {
            if (p.reason) {
                for (const DealRow* d : p.closes) out_.outcomes.push_back(RowOutcome{d->location, "rejected", *p.reason});
                continue;
            }
            const bool closed = p.remaining <= kVolumeTolerance;
            if (!closed) ++out_.open_count;
            auto row = table_.find(number);
            for (std::size_t k = 0; k < p.closes.size(); ++k) {
                const DealRow& d = *p.closes[k];
                const bool final_close = closed && k + 1 == p.closes.size();
                const double share = p.opened_volume > 0 ? d.volume / p.opened_volume : 0;
                StatementTrade t;
                t.position_id = number;
                t.deal_id = d.deal;
                t.symbol = d.symbol;
                t.side = d.type == "sell" ? "BUY" : "SELL";
                t.comment = p.comment;
                t.location = d.location;
                if (p.tied)
                    t.notes.push_back(fmt::format(
                        "tied to position #{} by the Positions table (the report doesn't link deals to positions)",
                        number));
                if (!final_close) t.notes.push_back(fmt::format("a partial close of position #{}", number));
                t.pos_state = closed ? "closed" : "open";
                t.key = final_close ? number : d.deal;
                t.lots = round_cents(d.volume);
                t.open_price = p.open_price;
                t.close_price = d.price;
                if (row != table_.end()) {
                    t.sl = row->second.sl.value_or(0);
                    t.tp = row->second.tp.value_or(0);
                }
                t.profit = round_cents(d.profit);
                t.swap = round_cents(d.swap);
                t.commission = round_cents(d.commission + p.opening_commission * share);
                t.fee = round_cents(d.fee + p.opening_fee * share);
                t.open_ms = p.opened_at.value_or(0);
                t.close_ms = d.time_ms;
                trades.push_back(std::move(t));
            }
        }
        std::stable_sort(trades.begin(), trades.end(), [](const StatementTrade& a, const StatementTrade& b) {
            if (a.close_ms != b.close_ms) return a.close_ms < b.close_ms;
            return a.deal_id < b.deal_id;  // an absent deal sorts first
        });
        std::set<std::int64_t> keys;
        for (auto& t : trades) {
            if (!keys.insert(t.key).second) {
                out_.outcomes.push_back(RowOutcome{
                    t.location, "rejected",
                    fmt::format("its key #{} is also another record's (a deal number equal to a position number); "
                                "left out rather than merged",
                                t.key)});
                continue;
            }
            out_.trades.push_back(std::move(t));
        }
    }

    bool netting_;
    const PositionsTable& table_;
    std::map<std::int64_t, Position> positions_;
    std::map<std::string, std::vector<std::int64_t>> open_lists_;
    GroupedDeals out_;
};

}  // namespace

GroupedDeals parse_mt5_deals(const std::vector<DealRow>& deals, bool netting, const PositionsTable& positions) {
    return Grouper(netting, positions).run(deals);
}

}  // namespace corvane::statement
