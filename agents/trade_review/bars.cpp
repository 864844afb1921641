#include "agents/trade_review/bars.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/indicators/helpers.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::trade_review {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeekendSpan = 4 * kDay;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Day 0 (1970-01-01) was a Thursday.
bool is_weekend_day(std::int64_t day) {
    const std::int64_t weekday = ((day + 4) % 7 + 7) % 7;  // 0 Sunday .. 6 Saturday
    return weekday == 0 || weekday == 6;
}

}  // namespace

std::optional<performance::TradeRow> get_trade_row(records::SharedDb& shared, std::int64_t trade_id) {
    auto rows = performance::query_trades(shared, sql::SqlText("t.id = ?1 AND ") + performance::active_trade(),
                                          {trade_id, std::int64_t{1}});
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

std::optional<ReviewProgress> get_review_progress(records::SharedDb& shared, std::int64_t trade_id) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::optional<ReviewProgress>> {
        CORVANE_TRY(st, g->prepare("SELECT trade_id, account, timeframe, cursor_t, updated_ms FROM trade_review_progress "
                                   "WHERE trade_id = ?1"));
        st->bind(1, trade_id);
        CORVANE_TRY(row, st->step());
        if (!*row) return std::optional<ReviewProgress>{};
        CORVANE_TRY(id, records::row_get_i64(*st, 0));
        CORVANE_TRY(account, records::row_get_string(*st, 1));
        CORVANE_TRY(timeframe, records::row_get_string(*st, 2));
        CORVANE_TRY(cursor, records::row_get_i64(*st, 3));
        CORVANE_TRY(updated, records::row_get_i64(*st, 4));
        return std::optional<ReviewProgress>{
            ReviewProgress{*id, std::move(*account), std::move(*timeframe), *cursor, *updated}};
    }();
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::vector<BarGap> bar_gaps(std::span<const ReviewBar> bars, std::int64_t bar_seconds, std::int64_t open_t,
                             std::int64_t close_t) {
    std::vector<BarGap> out;
    if (bar_seconds <= 0) return out;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        const std::int64_t due = bars[i - 1].t + bar_seconds;
        const std::int64_t next = bars[i].t;
        if (next <= due) continue;
        const std::int64_t hole = next - due;
        const std::int64_t missing = hole / bar_seconds;
        if (missing == 0) continue;
        bool weekend = false;
        if (hole <= kWeekendSpan) {
            const std::int64_t last_day = floor_div(next - 1, kDay);
            for (std::int64_t d = floor_div(due, kDay); d <= last_day && !weekend; ++d) weekend = is_weekend_day(d);
        }
        out.push_back(BarGap{due, next, missing, weekend ? "weekend" : "gap", due < close_t && next > open_t});
    }
    return out;
}

BarPlacement place_on_bars(std::span<const ReviewBar> bars, std::int64_t bar_seconds, std::int64_t moment,
                           std::string_view name, std::string_view timeframe, double price) {
    BarPlacement p;
    p.t = moment;
    p.price = price;
    if (bars.empty()) return p;
    auto after = std::upper_bound(bars.begin(), bars.end(), moment,
                                  [](std::int64_t m, const ReviewBar& b) { return m < b.t; });
    if (after != bars.begin()) {
        const std::size_t index = static_cast<std::size_t>(after - bars.begin()) - 1;
        p.bar = index;
        if (moment - bars[index].t < bar_seconds) {
            p.found = true;
            return p;
        }
    }
    const std::string when = records::format_mt_time(moment);
    if (moment < bars.front().t)
        p.note = fmt::format("The {} ({}) is before the first {} bar the app has.", name, when, timeframe);
    else if (moment - bars.back().t < bar_seconds)
        p.note = fmt::format("The {} ({}) falls where the {} history has no bar (a gap).", name, when, timeframe);
    else
        p.note = fmt::format("The {} ({}) is after the last {} bar the app has.", name, when, timeframe);
    return p;
}

ChartOverlays chart_emas(std::span<const ReviewBar> bars) {
    const std::size_t n = bars.size();
    indicators::Series closes(n);
    ChartOverlays o;
    o.ema20.resize(n);
    o.ema50.resize(n);
    auto e20 = indicators::Smoother::ema(20);
    auto e50 = indicators::Smoother::ema(50);
    for (std::size_t i = 0; i < n; ++i) {
        const double c = bars[i].close;
        closes[i] = c;
        o.ema20[i] = e20.step(c);
        o.ema50[i] = e50.step(c);
    }
    o.sma200 = indicators::sma(closes, 200);
    const indicators::Series mid = indicators::sma(closes, 20);
    const indicators::Series sd = indicators::stdev_series(closes, 20);
    o.bb_upper.resize(n);
    o.bb_lower.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        o.bb_upper[i] = mid[i] + 2 * sd[i];
        o.bb_lower[i] = mid[i] - 2 * sd[i];
    }
    return o;
}

void write_bar_gap(JsonWriter& w, const BarGap& g) {
    w.begin_object()
        .field("from_t", g.from_t)
        .field("to_t", g.to_t)
        .field("missing_bars", g.missing_bars)
        .field("kind", g.kind)
        .field("in_trade", g.in_trade)
        .end_object();
}

void write_chart_overlays(JsonWriter& w, const ChartOverlays& o) {
    auto series = [&](std::string_view key, const std::vector<double>& values) {
        w.key(key).begin_array();
        for (double v : values) w.value(v);
        w.end_array();
    };
    w.begin_object();
    series("ema20", o.ema20);
    series("ema50", o.ema50);
    series("sma200", o.sma200);
    series("bb_upper", o.bb_upper);
    series("bb_lower", o.bb_lower);
    w.end_object();
}

void write_review_progress(JsonWriter& w, const ReviewProgress& p) {
    w.begin_object()
        .field("trade_id", p.trade_id)
        .field("account", p.account)
        .field("timeframe", p.timeframe)
        .field("cursor_t", p.cursor_t)
        .field("updated_ms", p.updated_ms)
        .end_object();
}

}  // namespace corvane::trade_review
