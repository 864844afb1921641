#include "agents/trade_review/view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_review {
namespace {

std::vector<double> visible_values(const std::vector<double>& series, std::size_t closed, std::size_t offset) {
    if (series.size() < closed) return {};
    return std::vector<double>(series.begin() + static_cast<std::ptrdiff_t>(offset),
                               series.begin() + static_cast<std::ptrdiff_t>(closed));
}

ReviewMarker marker(const BarPlacement& p, bool visible) { return ReviewMarker{p.t, p.price, p.bar, p.note, visible}; }

}  // namespace

ReviewView review_view_at(const LoadedReview& r, std::int64_t step) {
    ReviewView v;
    v.id = r.id;
    v.ticket = r.ticket;
    v.symbol = r.symbol;
    v.side = r.side;
    v.timeframe = r.timeframe;
    v.digits = r.digits;
    v.resolution = fmt::format("Bar-based review at {} candles, not tick-accurate", r.timeframe);
    v.stops = r.steps.size();
    const std::size_t last = v.stops == 0 ? 0 : v.stops - 1;
    v.cursor = step <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(step), last);
    v.start_stop = r.start_stop;
    v.entry_stop = r.entry_stop;
    v.exit_stop = r.exit_stop;
    v.at_t = v.stops == 0 ? r.open_t : r.steps[v.cursor];
    v.at = records::format_mt_time(v.at_t);

    // Closed bars end (t + bar_seconds) at or before at_t; compared by subtraction so no time wraps.
    const std::int64_t at_t = v.at_t;
    const std::int64_t span = r.bar_seconds;
    const auto closed_end = std::partition_point(r.bars.begin(), r.bars.end(),
                                                 [&](const ReviewBar& b) { return b.t <= at_t - span; });
    const std::size_t closed = static_cast<std::size_t>(closed_end - r.bars.begin());
    if (closed < r.bars.size() && r.bars[closed].t < at_t) v.forming = FormingBar{r.bars[closed].t, r.bars[closed].open};
    v.offset = closed > kViewBars ? closed - kViewBars : 0;
    v.bars.assign(r.bars.begin() + static_cast<std::ptrdiff_t>(v.offset), closed_end);
    v.overlays.ema20 = visible_values(r.overlays.ema20, closed, v.offset);
    v.overlays.ema50 = visible_values(r.overlays.ema50, closed, v.offset);
    v.overlays.sma200 = visible_values(r.overlays.sma200, closed, v.offset);
    v.overlays.bb_upper = visible_values(r.overlays.bb_upper, closed, v.offset);
    v.overlays.bb_lower = visible_values(r.overlays.bb_lower, closed, v.offset);

    const bool opened = at_t >= r.open_t;
    const bool closed_trade = at_t >= r.close_t;
    v.phase = !opened ? "before" : closed_trade ? "after" : "open";
    v.entry = marker(r.entry, opened);
    v.exit = marker(r.exit, closed_trade);
    v.levels.reserve(r.levels.size());
    for (const auto& l : r.levels) v.levels.push_back(ShownLevel{l, l.from_exit ? closed_trade : opened});
    v.events.reserve(r.events.size());
    for (const auto& e : r.events) v.events.push_back(ShownEvent{e, e.bar ? *e.bar < closed : closed_trade});
    v.gaps = r.gaps;
    v.same_candle = r.same_candle;
    v.short_trade = r.short_trade;
    v.history = r.history;
    v.notes = r.notes;
    v.outcome = r.outcome;
    v.offline = r.offline;
    return v;
}

std::size_t step_index_at(const LoadedReview& r, std::int64_t t) {
    auto after = std::upper_bound(r.steps.begin(), r.steps.end(), t);
    if (after == r.steps.begin()) return r.start_stop;
    return static_cast<std::size_t>(after - r.steps.begin()) - 1;
}

std::string review_view_json(const ReviewView& v) {
    JsonWriter w;
    w.begin_object()
        .field("id", v.id)
        .field("ticket", v.ticket)
        .field("symbol", v.symbol)
        .field("side", v.side)
        .field("timeframe", v.timeframe)
        .field("digits", v.digits)
        .field("resolution", v.resolution)
        .field("cursor", v.cursor)
        .field("stops", v.stops)
        .field("start_stop", v.start_stop)
        .field("entry_stop", v.entry_stop)
        .field("exit_stop", v.exit_stop)
        .field("at_t", v.at_t)
        .field("at", v.at)
        .field("phase", v.phase)
        .key("bars")
        .begin_array();
    for (const auto& b : v.bars)
        w.begin_object().field("t", b.t).field("o", b.open).field("h", b.high).field("l", b.low).field("c", b.close).end_object();
    w.end_array().field("offset", v.offset).key("forming");
    if (v.forming) w.begin_object().field("t", v.forming->t).field("o", v.forming->open).end_object();
    else w.null();
    w.key("overlays");
    write_chart_overlays(w, v.overlays);
    auto write_marker = [&](std::string_view key, const ReviewMarker& m) {
        w.key(key)
            .begin_object()
            .field("t", m.t)
            .field("price", m.price)
            .field("bar", m.bar)
            .field("note", m.note)
            .field("visible", m.visible)
            .end_object();
    };
    write_marker("entry", v.entry);
    write_marker("exit", v.exit);
    w.key("levels").begin_array();
    for (const auto& s : v.levels)
        w.begin_object()
            .field("kind", s.level.kind)
            .field("price", s.level.price)
            .field("label", s.level.label)
            .field("source", s.level.source)
            .field("from_exit", s.level.from_exit)
            .field("visible", s.visible)
            .end_object();
    w.end_array().key("events").begin_array();
    for (const auto& s : v.events)
        w.begin_object()
            .field("source", s.event.source)
            .field("label", s.event.label)
            .field("at_ms", s.event.at_ms)
            .field("broker_t", s.event.broker_t)
            .field("bar", s.event.bar)
            .field("note", s.event.note)
            .field("visible", s.visible)
            .end_object();
    w.end_array().key("gaps").begin_array();
    for (const auto& g : v.gaps) write_bar_gap(w, g);
    w.end_array()
        .field("same_candle", v.same_candle)
        .field("short_trade", v.short_trade)
        .key("history")
        .begin_object()
        .field("status", v.history.status)
        .field("message", v.history.message)
        .end_object()
        .key("notes")
        .strings(v.notes)
        .key("outcome")
        .begin_object()
        .field("profit", v.outcome.profit)
        .field("swap", v.outcome.swap)
        .field("commission", v.outcome.commission)
        .field("net", v.outcome.net)
        .field("r", v.outcome.r)
        .field("r_basis", v.outcome.r_basis)
        .field("lots", v.outcome.lots)
        .field("open_price", v.outcome.open_price)
        .field("close_price", v.outcome.close_price)
        .field("open", v.outcome.open)
        .field("close", v.outcome.close)
        .field("held_s", v.outcome.held_s)
        .field("source", v.outcome.source)
        .end_object()
        .field("offline", v.offline)
        .end_object();
    return w.take();
}

namespace {

struct RuleRecord {
    std::int64_t ticket = 0;
    double initial_sl = 0;
    bool be_done = false, p1_done = false, p2_done = false, time_done = false, trail_on = false;
    std::optional<std::string> last_action;
    std::optional<std::int64_t> last_action_ms;
    std::int64_t first_seen_ms = 0;
};

constexpr std::string_view kRuleColumns =
    "SELECT ticket, initial_sl, be_done, p1_done, p2_done, time_done, trail_on, last_action, last_action_ms, "
    "first_seen_ms FROM trade_rule_trades WHERE seen = 1 AND (account_id IS NULL OR account_id = ?1) AND ";

Result<std::optional<RuleRecord>> read_rule(sql::Stmt& st) {
    CORVANE_TRY(row, st.step());
    if (!*row) return std::optional<RuleRecord>{};
    RuleRecord r;
    CORVANE_TRY(ticket, records::row_get_i64(st, 0));
    CORVANE_TRY(sl, records::row_get_f64(st, 1));
    CORVANE_TRY(be, records::row_get_i64(st, 2));
    CORVANE_TRY(p1, records::row_get_i64(st, 3));
    CORVANE_TRY(p2, records::row_get_i64(st, 4));
    CORVANE_TRY(time, records::row_get_i64(st, 5));
    CORVANE_TRY(trail, records::row_get_i64(st, 6));
    CORVANE_TRY(action, records::row_get_opt_string(st, 7));
    CORVANE_TRY(action_ms, records::row_get_opt_i64(st, 8));
    CORVANE_TRY(seen, records::row_get_i64(st, 9));
    r.ticket = *ticket;
    r.initial_sl = *sl;
    r.be_done = *be != 0;
    r.p1_done = *p1 != 0;
    r.p2_done = *p2 != 0;
    r.time_done = *time != 0;
    r.trail_on = *trail != 0;
    r.last_action = std::move(*action);
    r.last_action_ms = *action_ms;
    r.first_seen_ms = *seen;
    return std::optional<RuleRecord>{std::move(r)};
}

Result<std::optional<RuleRecord>> find_rule_record(sql::Db& db, const performance::TradeRow& t) {
    {
        CORVANE_TRY(st, db.prepare(std::string(kRuleColumns) + "ticket = ?2"));
        st->bind(1, t.account_id).bind(2, t.ticket);
        CORVANE_TRY(own, read_rule(*st));
        if (*own) return own;
    }
    CORVANE_TRY(st, db.prepare(std::string(kRuleColumns) +
                               "UPPER(symbol) = UPPER(?2) AND side = ?3 AND open_ms = ?4 AND "
                               "ABS(open_price - ?5) <= MAX(point / 2, 0.000000001) ORDER BY first_seen_ms LIMIT 1"));
    st->bind(1, t.account_id).bind(2, t.symbol).bind(3, t.side).bind(4, t.open_ms).bind(5, t.open_price);
    return read_rule(*st);
}

}  // namespace

ManagedFacts managed_trade_facts(records::SharedDb& shared, const performance::TradeRow& trade, std::uint32_t digits) {
    ManagedFacts facts;
    auto price_text = [&](double p) { return text::number_fixed(p, static_cast<int>(digits)); };
    {
        auto g = shared.lock();
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare("SELECT initial_sl, first_seen_ms FROM managed_trades WHERE ticket = ?1 AND "
                                       "(account_id IS NULL OR account_id = ?2)"));
            st->bind(1, trade.ticket).bind(2, trade.account_id);
            CORVANE_TRY(row, st->step());
            if (!*row) return {};
            CORVANE_TRY(sl, records::row_get_f64(*st, 0));
            CORVANE_TRY(seen, records::row_get_i64(*st, 1));
            if (*sl > 0) {
                facts.first_stop = FirstStop{"trade manager", *seen, *sl};
                facts.events.push_back(ManagedEvent{"Trade manager", "Recorded the first stop " + price_text(*sl), *seen});
            }
            return {};
        }();
        (void)read;  // a failed read leaves the manager's part out
    }
    std::optional<RuleRecord> rule;
    {
        auto g = shared.lock();
        auto found = find_rule_record(g.db(), trade);
        if (found) rule = std::move(*found);
    }
    if (!rule) return facts;
    const std::string source = rule->ticket == trade.ticket
                                   ? std::string("Trade rules")
                                   : fmt::format("Trade rules (recorded on #{}, the trade this piece came from)",
                                                 rule->ticket);
    std::string suffix;
    if (rule->initial_sl > 0) {
        if (!facts.first_stop) facts.first_stop = FirstStop{"trade rules", rule->first_seen_ms, rule->initial_sl};
        suffix = " with the first stop " + price_text(rule->initial_sl);
    }
    facts.events.push_back(ManagedEvent{source, "Started following the trade" + suffix, rule->first_seen_ms});
    auto step = [&](bool done, const char* label) {
        if (done) facts.events.push_back(ManagedEvent{source, label, std::nullopt});
    };
    step(rule->be_done, "Breakeven step done");
    step(rule->p1_done, "First partial close done");
    step(rule->p2_done, "Second partial close done");
    step(rule->trail_on, "Trailing stop started");
    step(rule->time_done, "Time stop done");
    if (rule->last_action && !text::trim(*rule->last_action).empty())
        facts.events.push_back(
            ManagedEvent{source, "Last recorded action: " + *rule->last_action, rule->last_action_ms});
    return facts;
}

}  // namespace corvane::trade_review
