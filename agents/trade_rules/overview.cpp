#include "agents/trade_rules/overview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"

namespace corvane::trade_rules {
namespace {

constexpr std::string_view kNeedsStop = "it needs a stop loss to measure R; it starts once the trade has one";

struct NextStep {
    std::string short_text;
    double level = 0;
    std::string detail;
};

// Total order of doubles (as the IEEE totalOrder predicate): -NaN < -inf < ... < -0 < +0 < ... < NaN.
bool total_less(double a, double b) {
    auto key = [](double x) {
        std::int64_t i;
        std::memcpy(&i, &x, sizeof i);
        return i < 0 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(i) ^ 0x7fffffffffffffffULL) : i;
    };
    return key(a) < key(b);
}

}  // namespace

int price_digits(double point) {
    if (!(point > 0)) return 5;
    const double d = std::round(-std::log10(point));
    if (!(d > 0)) return 0;
    return d > 10 ? 10 : static_cast<int>(d);
}

OverviewTrade overview_trade(const RuleTrade& row, const std::vector<Preset>& presets) {
    OverviewTrade o;
    o.ticket = row.ticket;
    o.preset_id = row.preset_id;
    o.picked_by = row.picked_by;
    o.seen = row.seen;
    o.initial_sl = row.initial_sl;
    o.be_done = row.be_done;
    o.p1_done = row.p1_done;
    o.p2_done = row.p2_done;
    o.time_done = row.time_done;
    o.trail_on = row.trail_on;
    o.last_action = row.last_action;
    const Preset* preset = nullptr;
    if (row.preset_id)
        for (const auto& p : presets)
            if (p.id == *row.preset_id) preset = &p;
    if (!preset) return o;
    if (!row.seen) {
        o.next = "Starts within a minute";
        return o;
    }
    const Rules& r = preset->rules;
    const double dir = row.side == "BUY" ? 1.0 : -1.0;
    const int digits = price_digits(row.point);
    auto price = [digits](double x) { return fmt::format("{:.{}f}", x, digits); };
    auto num = [](double x) { return format_trimmed_number(x); };
    const double risk = row.side == "BUY" ? row.open_price - row.initial_sl : row.initial_sl - row.open_price;
    const bool has_stop = row.initial_sl > 0 && risk > 0;

    std::vector<NextStep> steps;
    if (r.breakeven && !row.be_done) {
        const double be_stop = row.open_price + row.point * dir * std::max(r.be_buffer_points, 0.0);
        const std::string suffix = r.be_buffer_points <= 0
                                       ? std::string(" (the entry)")
                                       : fmt::format(" (entry + {} points)", num(r.be_buffer_points));
        if (r.be_unit == BeUnit::Points) {
            const double trigger = row.open_price + row.point * dir * r.be_at;
            steps.push_back({fmt::format("Stop to breakeven at {} (+{} points)", price(trigger), num(r.be_at)),
                             has_stop ? row.point * r.be_at / risk : 0.0,
                             fmt::format("When the price reaches {} (+{} points), the stop moves to {}{}.",
                                         price(trigger), num(r.be_at), price(be_stop), suffix)});
        } else if (has_stop) {
            const double trigger = row.open_price + risk * dir * r.be_at;
            steps.push_back({fmt::format("Stop to breakeven at {} (+{}R)", price(trigger), num(r.be_at)), r.be_at,
                             fmt::format("When the price reaches {} (+{}R), the stop moves to {}{}.", price(trigger),
                                         num(r.be_at), price(be_stop), suffix)});
        } else {
            steps.push_back({"Breakeven waits for a stop loss", r.be_at,
                             fmt::format("Breakeven at +{}R: {}.", num(r.be_at), kNeedsStop)});
        }
    }
    auto partial = [&](int n, double level, double pct, bool done) {
        if (!(pct > 0) || done) return;
        if (has_stop) {
            const double trigger = row.open_price + risk * dir * level;
            const std::string suffix = n == 1 && r.be_after_partial ? ", then the stop to breakeven" : "";
            steps.push_back({fmt::format("Close {}% at {} (+{}R)", num(pct), price(trigger), num(level)), level,
                             fmt::format("When the price reaches {} (+{}R), {}% of the original size is closed{}.",
                                         price(trigger), num(level), num(pct), suffix)});
        } else {
            steps.push_back({fmt::format("Close {}% waits for a stop loss", num(pct)), level,
                             fmt::format("Partial close at +{}R: {}.", num(level), kNeedsStop)});
        }
    };
    partial(1, r.partial1_r, r.partial1_pct, row.p1_done);
    partial(2, r.partial2_r, r.partial2_pct, row.p2_done);
    const std::string method = trail_method_text(r);
    if (r.trail != Trail::Off && !row.trail_on && r.trail_from_r > 0) {
        if (has_stop) {
            const double start = row.open_price + risk * dir * r.trail_from_r;
            steps.push_back({fmt::format("Trail {} from {} (+{}R)", method, price(start), num(r.trail_from_r)),
                             r.trail_from_r,
                             fmt::format("From {} (+{}R) the stop follows the price ({}); it only ever tightens.",
                                         price(start), num(r.trail_from_r), method)});
        } else {
            steps.push_back({"Trailing waits for a stop loss", r.trail_from_r,
                             fmt::format("Trailing from +{}R: {}.", num(r.trail_from_r), kNeedsStop)});
        }
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const NextStep& a, const NextStep& b) { return total_less(a.level, b.level); });
    const bool time_pending = r.time_stop_hours > 0 && !row.time_done;
    if (!steps.empty()) {
        o.next = steps.front().short_text;
        o.next_detail = steps.front().detail;
        if (time_pending)
            *o.next_detail += fmt::format(" Time stop: closed if still under +{}R after {} hours.", num(r.time_stop_r),
                                          num(r.time_stop_hours));
    } else if (r.trail != Trail::Off) {
        o.next = fmt::format("Trailing {}", method);
        o.next_detail = fmt::format("The stop follows the price ({}) and only ever tightens.", method);
    } else if (time_pending) {
        o.next = fmt::format("Close after {}h if under +{}R", num(r.time_stop_hours), num(r.time_stop_r));
        o.next_detail = fmt::format("The trade is closed if it is still under +{}R after {} hours.", num(r.time_stop_r),
                                    num(r.time_stop_hours));
    } else {
        o.next = "Nothing left to do";
        o.next_detail = "Every step of the preset is done: the rest runs to its stop or target.";
    }
    return o;
}

std::set<std::int64_t> own_exit_tickets(sql::Db& db) {
    std::set<std::int64_t> out;
    auto lent = db.lease(
        "SELECT ticket, model, rule_id FROM proposals WHERE kind = 'open' AND status = 'executed' AND ticket > 0 "
        "AND (rule_id IS NOT NULL OR model LIKE '%(code)')");
    if (!lent) return out;
    auto& st = lent->stmt();
    while (true) {
        auto more = st.step();
        if (!more) return {};
        if (!*more) break;
        auto ticket = records::row_get_i64(st, 0);
        auto model = records::row_get_opt_string(st, 1);
        auto rule = records::row_get_opt_i64(st, 2);
        if (!ticket || !model || !rule) return {};
        const std::string m = model->value_or("");
        if (rule->has_value() || m == "trend portfolio (code)" || m == "trend desk (code)" || m.starts_with("rule: "))
            out.insert(*ticket);
    }
    return out;
}

TradeRulesOverview build_trade_rules_overview(records::SharedDb& shared, std::int64_t desk_magic) {
    TradeRulesOverview ov;
    ov.desk_magic = desk_magic;
    {
        auto g = shared.lock();
        ov.presets = list_presets(g.db());
    }
    std::vector<RuleTrade> rows;
    {
        auto g = shared.lock();
        rows = list_rule_trades(g.db());
    }
    ov.trades.reserve(rows.size());
    for (const auto& row : rows) ov.trades.push_back(overview_trade(row, ov.presets));
    {
        auto g = shared.lock();
        const auto own = own_exit_tickets(g.db());
        ov.own_exit_tickets.assign(own.begin(), own.end());
    }
    {
        auto g = shared.lock();
        ov.settings = load_trade_rule_settings(g.db());
    }
    return ov;
}

std::string overview_json(const TradeRulesOverview& ov) {
    std::string out = "{\"settings\":";
    out += settings_json(ov.settings);
    out += ",\"presets\":[";
    for (std::size_t i = 0; i < ov.presets.size(); ++i) {
        if (i) out += ',';
        append_preset_json(out, ov.presets[i]);
    }
    out += "],\"trades\":";
    JsonWriter w;
    w.begin_array();
    for (const auto& t : ov.trades) {
        w.begin_object().field("ticket", t.ticket).field("preset_id", t.preset_id).field("picked_by", t.picked_by);
        w.field("seen", t.seen).field("initial_sl", t.initial_sl).key("progress").begin_object();
        w.field("be_done", t.be_done).field("p1_done", t.p1_done).field("p2_done", t.p2_done);
        w.field("time_done", t.time_done).field("trail_on", t.trail_on).end_object();
        w.field("next", t.next).field("next_detail", t.next_detail).field("last_action", t.last_action);
        w.end_object();
    }
    w.end_array();
    out += w.str();
    out += ",\"desk_magic\":";
    out += std::to_string(ov.desk_magic);
    out += ",\"own_exit_tickets\":[";
    for (std::size_t i = 0; i < ov.own_exit_tickets.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(ov.own_exit_tickets[i]);
    }
    out += "]}";
    return out;
}

}  // namespace corvane::trade_rules
