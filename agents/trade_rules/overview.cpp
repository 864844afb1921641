#include "agents/trade_rules/overview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>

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

std::string join(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (auto p : parts) n += p.size();
    std::string out;
    out.reserve(n);
    for (auto p : parts) out += p;
    return out;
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
    // The texts are joined from their pieces: the overview is built for every refresh of the screen.
    const Rules& r = preset->rules;
    const double dir = row.side == "BUY" ? 1.0 : -1.0;
    const int digits = price_digits(row.point);
    auto price = [digits](double x) { return fixed_decimals(x, digits); };
    auto num = [](double x) { return format_trimmed_number(x); };
    const double risk = row.side == "BUY" ? row.open_price - row.initial_sl : row.initial_sl - row.open_price;
    const bool has_stop = row.initial_sl > 0 && risk > 0;

    std::vector<NextStep> steps;
    if (r.breakeven && !row.be_done) {
        const std::string be_stop = price(row.open_price + row.point * dir * std::max(r.be_buffer_points, 0.0));
        const std::string suffix =
            r.be_buffer_points <= 0 ? std::string(" (the entry)") : join({" (entry + ", num(r.be_buffer_points), " points)"});
        const std::string be_at = num(r.be_at);
        if (r.be_unit == BeUnit::Points) {
            const std::string trigger = price(row.open_price + row.point * dir * r.be_at);
            steps.push_back({join({"Stop to breakeven at ", trigger, " (+", be_at, " points)"}),
                             has_stop ? row.point * r.be_at / risk : 0.0,
                             join({"When the price reaches ", trigger, " (+", be_at, " points), the stop moves to ", be_stop,
                                   suffix, "."})});
        } else if (has_stop) {
            const std::string trigger = price(row.open_price + risk * dir * r.be_at);
            steps.push_back({join({"Stop to breakeven at ", trigger, " (+", be_at, "R)"}), r.be_at,
                             join({"When the price reaches ", trigger, " (+", be_at, "R), the stop moves to ", be_stop, suffix,
                                   "."})});
        } else {
            steps.push_back({"Breakeven waits for a stop loss", r.be_at, join({"Breakeven at +", be_at, "R: ", kNeedsStop, "."})});
        }
    }
    auto partial = [&](int n, double level, double pct, bool done) {
        if (!(pct > 0) || done) return;
        const std::string lv = num(level), pc = num(pct);
        if (has_stop) {
            const std::string trigger = price(row.open_price + risk * dir * level);
            const std::string_view suffix = n == 1 && r.be_after_partial ? ", then the stop to breakeven" : "";
            steps.push_back({join({"Close ", pc, "% at ", trigger, " (+", lv, "R)"}), level,
                             join({"When the price reaches ", trigger, " (+", lv, "R), ", pc, "% of the original size is closed",
                                   suffix, "."})});
        } else {
            steps.push_back({join({"Close ", pc, "% waits for a stop loss"}), level,
                             join({"Partial close at +", lv, "R: ", kNeedsStop, "."})});
        }
    };
    partial(1, r.partial1_r, r.partial1_pct, row.p1_done);
    partial(2, r.partial2_r, r.partial2_pct, row.p2_done);
    const std::string method = trail_method_text(r);
    if (r.trail != Trail::Off && !row.trail_on && r.trail_from_r > 0) {
        const std::string from = num(r.trail_from_r);
        if (has_stop) {
            const std::string start = price(row.open_price + risk * dir * r.trail_from_r);
            steps.push_back({join({"Trail ", method, " from ", start, " (+", from, "R)"}), r.trail_from_r,
                             join({"From ", start, " (+", from, "R) the stop follows the price (", method,
                                   "); it only ever tightens."})});
        } else {
            steps.push_back({"Trailing waits for a stop loss", r.trail_from_r,
                             join({"Trailing from +", from, "R: ", kNeedsStop, "."})});
        }
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const NextStep& a, const NextStep& b) { return total_less(a.level, b.level); });
    const bool time_pending = r.time_stop_hours > 0 && !row.time_done;
    if (!steps.empty()) {
        o.next = std::move(steps.front().short_text);
        o.next_detail = std::move(steps.front().detail);
        if (time_pending)
            *o.next_detail += join({" Time stop: closed if still under +", num(r.time_stop_r), "R after ",
                                    num(r.time_stop_hours), " hours."});
    } else if (r.trail != Trail::Off) {
        o.next = join({"Trailing ", method});
        o.next_detail = join({"The stop follows the price (", method, ") and only ever tightens."});
    } else if (time_pending) {
        o.next = join({"Close after ", num(r.time_stop_hours), "h if under +", num(r.time_stop_r), "R"});
        o.next_detail = join({"The trade is closed if it is still under +", num(r.time_stop_r), "R after ",
                              num(r.time_stop_hours), " hours."});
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
