#include "agents/market/flows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/market/positioning.hpp"
#include "agents/market/store.hpp"
#include "agents/market/yields.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kCacheMs = 1'800'000;
constexpr std::size_t kPercentileWindow = 156;
constexpr std::size_t kMinReports = 52;

double round1(double x) { return text::round_dp(x, 1); }
double round2(double x) { return text::round_dp(x, 2); }

std::optional<std::int64_t> day_number(std::string_view day) {
    if (!is_iso_day(day)) return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (day[i] - '0');
        return v;
    };
    return days_from_civil(num(0, 4), num(5, 2), num(8, 2));
}

std::optional<FlowEdge> make_edge(std::uint64_t same, std::uint64_t same_ups, std::uint64_t total, std::uint64_t ups,
                                  std::string_view horizon) {
    if (same == 0) return std::nullopt;
    return FlowEdge{same, round1(100.0 * static_cast<double>(same_ups) / static_cast<double>(same)),
                    total == 0 ? 0.0 : round1(100.0 * static_cast<double>(ups) / static_cast<double>(total)),
                    std::string(horizon)};
}

int band_of(double pct) { return std::min(static_cast<int>(std::floor(pct / 20)), 4); }

// The first price whose day is at least `day`, moving j forward only.
void advance_to(std::span<const DatedPoint> prices, std::size_t& j, std::int64_t day) {
    while (j < prices.size() && prices[j].day < day) ++j;
}

std::vector<DatedPoint> load_prices(records::SharedDb& db, std::string_view symbol, std::string_view key) {
    // Bars are stored under the broker's own spelling ("EURUSDm"), so the symbol is looked up as
    // given first and only then in the upper-cased form.
    auto bars = load_bars_range(db, symbol, "D1", std::nullopt, std::nullopt);
    if (bars && bars->empty() && symbol != key) bars = load_bars_range(db, key, "D1", std::nullopt, std::nullopt);
    std::vector<DatedPoint> out;
    if (!bars) return out;
    for (const auto& b : *bars) {
        auto t = parse_mt_time(b.time);
        if (!t || !(b.close > 0)) continue;
        out.push_back({floor_div(*t, 86400), b.close});
    }
    return out;
}

using Pair = std::pair<std::string, std::string>;

struct PositioningSeries {
    DayValues series;
    std::vector<DatedPoint> points;
    std::string who;
};

std::optional<PositioningSeries> positioning_series(records::SharedDb& db, const Pair& pair) {
    std::optional<DayValues> sides[2];
    std::optional<CotMarket> first_market;
    const std::string* codes[2] = {&pair.first, &pair.second};
    for (int s = 0; s < 2; ++s) {
        if (*codes[s] == "USD") continue;
        auto m = cot_market(*codes[s]);
        if (!m) return std::nullopt;
        auto net = cot_net_series(db, m->market);
        if (net.empty()) return std::nullopt;
        sides[s] = std::move(net);
        if (!first_market) first_market = m;
    }
    PositioningSeries out;
    out.series = pair_series(sides[0], sides[1]);
    out.points = dated_series(out.series);
    out.who = first_market && first_market->dataset == kCotDisaggregatedDataset ? "managed money" : "leveraged funds";
    return out;
}

std::optional<PositioningRead> positioning_part(records::SharedDb& db, const Pair& pair,
                                                std::span<const DatedPoint> prices) {
    auto ps = positioning_series(db, pair);
    if (!ps) return std::nullopt;
    const auto& points = ps->points;
    const std::size_t n = points.size();
    if (n < kMinReports) return std::nullopt;
    const double last = points[n - 1].value;
    const double pct = trailing_percentile(points, n - 1);
    const int band = band_of(pct);
    std::uint64_t total = 0, ups = 0, same = 0, same_ups = 0;
    std::size_t j = 0;
    for (std::size_t k = kMinReports - 1; k + 1 < n; ++k) {
        advance_to(prices, j, points[k].day + 6);
        if (j >= prices.size() || j + 20 >= prices.size()) break;
        bool up = prices[j + 20].value > prices[j].value;
        ++total;
        if (up) ++ups;
        if (band_of(trailing_percentile(points, k)) == band) {
            ++same;
            if (up) ++same_ups;
        }
    }
    PositioningRead r;
    r.as_of = ps->series.back().first;
    r.who = ps->who;
    r.net_pct = round1(last);
    r.percentile = pct;
    r.change_4w = round1(last - points[n - 5].value);
    r.crowded = pct >= 90 ? "crowded long" : pct <= 10 ? "crowded short" : "";
    r.edge = make_edge(same, same_ups, total, ups, "4 weeks");
    return r;
}

std::string week_state(const ReportWeek& wk) {
    if (!wk.price_pct) return "";
    const double p = *wk.price_pct, o = wk.oi_pct;
    if (std::fabs(o) < 1.0 || std::fabs(p) < 0.2) return "";
    if (p > 0) return o > 0 ? "new buying" : "shorts closing";
    return o > 0 ? "new selling" : "longs closing";
}

std::optional<DayValues> open_interest_rows(records::SharedDb& db, std::string_view market) {
    auto g = db.lock();
    auto st = g.db().prepare("SELECT day, oi FROM cot_reports WHERE market = ?1 AND oi > 0 ORDER BY day");
    if (!st) return std::nullopt;
    st->bind(1, market);
    DayValues out;
    while (true) {
        auto more = st->step();
        if (!more) return std::nullopt;
        if (!*more) break;
        out.emplace_back(st->text(0), st->real(1));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<OpenInterestRead> open_interest_part(records::SharedDb& db, const Pair& pair,
                                                   std::span<const DatedPoint> prices) {
    std::vector<std::string> assets;
    std::vector<DayValues> markets;
    for (const auto* code : {&pair.first, &pair.second}) {
        if (*code == "USD") continue;
        auto m = cot_market(*code);
        if (!m) return std::nullopt;
        auto rows = open_interest_rows(db, m->market);
        if (!rows) return std::nullopt;
        assets.push_back(*code);
        markets.push_back(std::move(*rows));
    }
    if (markets.empty()) return std::nullopt;
    std::vector<std::map<std::string, double>> others;
    for (std::size_t m = 1; m < markets.size(); ++m)
        others.emplace_back(markets[m].begin(), markets[m].end());
    std::vector<OiRow> rows;
    std::vector<std::string> row_days;
    for (const auto& [day, oi] : markets[0]) {
        OiRow row;
        row.oi.push_back(oi);
        for (const auto& o : others) {
            auto it = o.find(day);
            if (it == o.end()) break;
            row.oi.push_back(it->second);
        }
        if (row.oi.size() != markets.size()) continue;
        auto num = day_number(day);
        if (!num) continue;
        row.day = *num;
        rows.push_back(std::move(row));
        row_days.push_back(day);
    }
    const std::size_t n = rows.size();
    if (n < 5) return std::nullopt;
    for (const auto& r : rows)
        for (double v : r.oi)
            if (!(v > 0)) return std::nullopt;
    auto wk = report_week_change(rows, prices, n - 1);
    if (!wk) return std::nullopt;
    const std::string state = week_state(*wk);

    OpenInterestRead r;
    if (wk->price_pct) {
        std::uint64_t total = 0, ups = 0, same = 0, same_ups = 0;
        std::size_t j = 0;
        for (std::size_t k = 1; k + 1 < n; ++k) {
            auto wk_k = report_week_change(rows, prices, k);
            if (!wk_k || !wk_k->price_pct) continue;
            advance_to(prices, j, rows[k].day + 6);
            if (j >= prices.size() || j + 20 >= prices.size()) break;
            bool up = prices[j + 20].value > prices[j].value;
            ++total;
            if (up) ++ups;
            if (week_state(*wk_k) == state) {
                ++same;
                if (up) ++same_ups;
            }
        }
        r.edge = make_edge(same, same_ups, total, ups, "4 weeks");
    }
    for (std::size_t i = 0; i < assets.size(); ++i) {
        double now = rows[n - 1].oi[i], before = rows[n - 5].oi[i];
        r.legs.push_back({assets[i], now, now - before, round1((now / before - 1) * 100)});
    }
    r.as_of = row_days[n - 1];
    r.week_oi_pct = round1(wk->oi_pct);
    if (wk->price_pct) r.week_price_pct = round2(*wk->price_pct);
    r.state = state;
    return r;
}

struct RatesSeries {
    std::string tenor;
    double level = 0;
    DayValues move;
};

std::optional<RatesSeries> rates_series(records::SharedDb& db, const Pair& pair) {
    auto rows_of = [&](std::string_view key) {
        DayValues out;
        for (auto& y : yield_series(db, key)) out.emplace_back(std::move(y.day), y.value);
        return out;
    };
    RatesSeries out;
    if (pair.first == "XAU" || pair.first == "XAG") {
        auto rows = rows_of("USD.REAL10");
        if (rows.empty()) return std::nullopt;
        out.tenor = "US 10-year real";
        out.level = rows.back().second;
        for (auto& r : rows) r.second = -r.second;
        out.move = std::move(rows);
        return out;
    }
    auto a = rows_of(yield_series_key(pair.first, "2Y"));
    auto b = rows_of(yield_series_key(pair.second, "2Y"));
    out.tenor = "2-year";
    if (a.size() < 21 || b.size() < 21) {
        a = rows_of(yield_series_key(pair.first, "5Y"));
        b = rows_of(yield_series_key(pair.second, "5Y"));
        out.tenor = "5-year";
        if (a.size() < 21 || b.size() < 21) return std::nullopt;
    }
    out.move = pair_series(a, b);
    if (out.move.empty()) return std::nullopt;
    out.level = out.move.back().second;
    return out;
}

int direction(double x) { return x >= 0.05 ? 1 : x <= -0.05 ? -1 : 0; }

// The last price whose day is at most `day`, when it is at most 3 days before it.
std::optional<double> close_near(std::span<const DatedPoint> prices, std::int64_t day) {
    auto it = std::upper_bound(prices.begin(), prices.end(), day,
                               [](std::int64_t d, const DatedPoint& p) { return d < p.day; });
    if (it == prices.begin()) return std::nullopt;
    --it;
    if (day - it->day > 3) return std::nullopt;
    return it->value;
}

struct FlowsCache {
    std::mutex mu;
    std::unordered_map<std::string, std::pair<std::int64_t, FlowRead>> entries;
};
FlowsCache& cache() {
    static FlowsCache c;
    return c;
}

void write_edge(JsonWriter& w, const std::optional<FlowEdge>& e) {
    w.key("edge");
    if (!e) {
        w.null();
        return;
    }
    w.begin_object()
        .field("samples", static_cast<unsigned long long>(e->samples))
        .field("up_pct", e->up_pct)
        .field("base_up_pct", e->base_up_pct)
        .field("horizon", e->horizon)
        .end_object();
}

}  // namespace

DayValues pair_series(const std::optional<DayValues>& a, const std::optional<DayValues>& b) {
    if (a && b) {
        std::map<std::string_view, double> other;
        for (const auto& [d, v] : *b) other.emplace(d, v);
        DayValues out;
        for (const auto& [d, v] : *a)
            if (auto it = other.find(d); it != other.end()) out.emplace_back(d, v - it->second);
        return out;
    }
    if (a) return *a;
    if (b) {
        DayValues out = *b;
        for (auto& r : out) r.second = -r.second;
        return out;
    }
    return {};
}

std::vector<DatedPoint> dated_series(const DayValues& rows) {
    std::vector<DatedPoint> out;
    out.reserve(rows.size());
    for (const auto& [d, v] : rows)
        if (auto n = day_number(d)) out.push_back({*n, v});
    return out;
}

double trailing_percentile(std::span<const DatedPoint> points, std::size_t i) {
    const std::size_t from = i + 1 > kPercentileWindow ? i + 1 - kPercentileWindow : 0;
    const double limit = points[i].value + 1e-12;
    std::size_t below = 0;
    for (std::size_t k = from; k <= i; ++k)
        if (points[k].value <= limit) ++below;
    return round1(100.0 * static_cast<double>(below) / static_cast<double>(i - from + 1));
}

std::optional<ReportWeek> report_week_change(std::span<const OiRow> rows, std::span<const DatedPoint> prices,
                                             std::size_t i) {
    if (i == 0 || i >= rows.size()) return std::nullopt;
    const auto& now = rows[i];
    const auto& before = rows[i - 1];
    if (now.day - before.day > 10) return std::nullopt;
    ReportWeek wk;
    double sum = 0;
    for (std::size_t m = 0; m < now.oi.size(); ++m) sum += (now.oi[m] / before.oi[m] - 1) * 100;
    wk.oi_pct = now.oi.empty() ? 0 : sum / static_cast<double>(now.oi.size());
    auto prev = close_near(prices, before.day);
    auto cur = close_near(prices, now.day);
    if (prev && *prev > 0 && cur) wk.price_pct = (*cur / *prev - 1) * 100;
    return wk;
}

std::optional<RatesRead> rates_read(std::span<const DatedPoint> points, std::span<const DatedPoint> prices,
                                    std::string_view tenor, std::string_view as_of, double level) {
    const std::size_t n = points.size();
    if (n <= 20) return std::nullopt;
    const double d20 = points[n - 1].value - points[n - 21].value;
    const int dir20 = direction(d20);
    std::uint64_t total = 0, ups = 0, same = 0, same_ups = 0;
    std::size_t i = 0;
    for (std::size_t j = 0; j + 5 < prices.size(); ++j) {
        while (i + 1 < n && points[i + 1].day < prices[j].day) ++i;
        if (i < 20 || !(points[i].day < prices[j].day)) continue;
        bool up = prices[j + 5].value > prices[j].value;
        ++total;
        if (up) ++ups;
        if (direction(points[i].value - points[i - 20].value) == dir20) {
            ++same;
            if (up) ++same_ups;
        }
    }
    RatesRead r;
    r.as_of = std::string(as_of);
    r.tenor = std::string(tenor);
    r.level = round2(level);
    r.change_5d_bp = round1((points[n - 1].value - points[n - 6].value) * 100);
    r.change_20d_bp = round1(d20 * 100);
    r.edge = make_edge(same, same_ups, total, ups, "a week");
    return r;
}

FlowRead flows_read(records::SharedDb& db, std::string_view symbol) {
    return flows_read(db, symbol, records::now_ms());
}

FlowRead flows_read(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms) {
    const std::string_view trimmed = text::trim(symbol);
    const std::string key = text::to_upper_ascii(trimmed);
    {
        auto& c = cache();
        std::lock_guard lk(c.mu);
        if (auto it = c.entries.find(key); it != c.entries.end() && now_ms - it->second.first < kCacheMs)
            return it->second.second;
    }
    auto pair = flow_pair(key);
    if (!pair) return {};
    const auto prices = load_prices(db, trimmed, key);
    FlowRead read;
    read.positioning = positioning_part(db, *pair, prices);
    read.open_interest = open_interest_part(db, *pair, prices);
    if (auto rs = rates_series(db, *pair)) {
        auto points = dated_series(rs->move);
        read.rates = rates_read(points, prices, rs->tenor, rs->move.back().first, rs->level);
    }
    read.summary = flows_summary(key, read);
    auto& c = cache();
    std::lock_guard lk(c.mu);
    c.entries[key] = {now_ms, read};
    return read;
}

void clear_flows_cache() {
    auto& c = cache();
    std::lock_guard lk(c.mu);
    c.entries.clear();
}

void write_flow_read(JsonWriter& w, const FlowRead& read) {
    w.begin_object().key("positioning");
    if (const auto& p = read.positioning) {
        w.begin_object()
            .field("as_of", p->as_of)
            .field("who", p->who)
            .field("net_pct", p->net_pct)
            .field("percentile", p->percentile)
            .field("change_4w", p->change_4w)
            .field("crowded", p->crowded);
        write_edge(w, p->edge);
        w.end_object();
    } else {
        w.null();
    }
    w.key("open_interest");
    if (const auto& o = read.open_interest) {
        w.begin_object().field("as_of", o->as_of).key("legs").begin_array();
        for (const auto& leg : o->legs)
            w.begin_object()
                .field("asset", leg.asset)
                .field("contracts", leg.contracts)
                .field("change_4w", leg.change_4w)
                .field("change_4w_pct", leg.change_4w_pct)
                .end_object();
        w.end_array().field("week_oi_pct", o->week_oi_pct).field("week_price_pct", o->week_price_pct);
        w.field("state", o->state);
        write_edge(w, o->edge);
        w.end_object();
    } else {
        w.null();
    }
    w.key("rates");
    if (const auto& r = read.rates) {
        w.begin_object()
            .field("as_of", r->as_of)
            .field("tenor", r->tenor)
            .field("level", r->level)
            .field("change_5d_bp", r->change_5d_bp)
            .field("change_20d_bp", r->change_20d_bp);
        write_edge(w, r->edge);
        w.end_object();
    } else {
        w.null();
    }
    w.field("summary", read.summary).end_object();
}

FundamentalSeries fundamental_series(records::SharedDb& db, std::string_view symbol) {
    FundamentalSeries out;
    auto pair = flow_pair(text::to_upper_ascii(text::trim(symbol)));
    if (!pair) return out;
    if (auto ps = positioning_series(db, *pair); ps && ps->points.size() >= kMinReports) {
        const auto& pts = ps->points;
        for (std::size_t k = kMinReports - 1; k < pts.size(); ++k)
            out.funds.push_back({pts[k].day + 6, pts[k].value, trailing_percentile(pts, k)});
    }
    if (auto rs = rates_series(db, *pair)) {
        auto pts = dated_series(rs->move);
        for (std::size_t k = 20; k < pts.size(); ++k)
            out.rates.push_back({pts[k].day + 1, (pts[k].value - pts[k - 20].value) * 100});
    }
    return out;
}

}  // namespace corvane::market
