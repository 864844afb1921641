#include "agents/journal/stats.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::journal {
namespace {

// Below this a Kelly fraction is floating-point noise around zero, not an edge.
constexpr double kKellyEpsilon = 1e-9;

double r2(double v) { return text::round_dp(v, 2); }
double r1(double v) { return text::round_dp(v, 1); }

struct GroupSums {
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    double net = 0;
    double r_sum = 0;
    std::uint32_t r_count = 0;

    void add(double net_value, const std::optional<double>& r) {
        ++trades;
        if (net_value > 0)
            ++wins;
        else if (net_value < 0)
            ++losses;
        net += net_value;
        if (r) {
            r_sum += *r;
            ++r_count;
        }
    }
};

// Labels point into the trade rows, the marks or constant texts, all of which outlive the call.
using Sums = std::map<std::string_view, GroupSums>;

StatsBreakdown finish(const Sums& sums) {
    StatsBreakdown out;
    for (const auto& [label, s] : sums) {
        StatsGroup g{s.trades, s.wins, s.losses, r2(s.net), std::nullopt};
        if (s.r_count) g.avg_r = r2(s.r_sum / s.r_count);
        out.emplace_hint(out.end(), std::string(label), g);
    }
    return out;
}

// The weekday of a broker-clock time read as a plain calendar time.
std::string_view weekday_label(std::int64_t ms) {
    static constexpr std::string_view kNames[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    std::int64_t days = ms / 86'400'000;
    if (ms % 86'400'000 < 0) --days;
    const std::int64_t i = ((days % 7) + 7) % 7;  // 1970-01-01 was a Thursday
    return kNames[i];
}

std::string_view plan_label(std::uint8_t score) {
    if (score >= 4 && score <= 5) return "followed the plan";
    if (score == 3) return "partly";
    return "did not follow it";
}

struct Mean {
    double sum = 0;
    std::uint32_t n = 0;
    void add(double v) {
        sum += v;
        ++n;
    }
    std::optional<double> value() const { return n ? std::optional<double>(sum / n) : std::nullopt; }
};

}  // namespace

JournalStats journal_stats_impl(std::span<const performance::TradeRow> trades, std::int64_t since_ms,
                                const std::map<std::int64_t, trading_day::JournalMark>& marks) {
    std::vector<const performance::TradeRow*> order;
    order.reserve(trades.size());
    for (const auto& t : trades) order.push_back(&t);
    std::sort(order.begin(), order.end(), [](const performance::TradeRow* a, const performance::TradeRow* b) {
        return a->close_ms != b->close_ms ? a->close_ms < b->close_ms : a->id < b->id;
    });

    JournalStats s;
    double running = 0, gross_profit = 0, gross_loss = 0, largest_win = 0, largest_loss = 0;
    double peak = 0, max_dd = 0;
    std::int32_t streak = 0, best = 0, worst = 0;
    Mean r_all, hours, clean_r;
    Sums by_symbol, by_source, by_weekday, by_setup, by_mistake, by_plan, by_mood;
    std::map<std::string_view, Mean> left;

    for (const performance::TradeRow* tp : order) {
        const auto& t = *tp;
        const double net = t.net();
        ++s.trades;
        running += net;
        if (net > 0) {
            ++s.wins;
            gross_profit += net;
            largest_win = std::max(largest_win, net);
            streak = std::max(streak, 0) + 1;
        } else if (net < 0) {
            ++s.losses;
            gross_loss -= net;
            largest_loss = std::min(largest_loss, net);
            streak = std::min(streak, 0) - 1;
        } else {
            ++s.breakeven;  // 0, or not a number
        }
        best = std::max(best, streak);
        worst = std::min(worst, streak);
        if (t.r) r_all.add(*t.r);
        if (t.close_ms > t.open_ms) hours.add(static_cast<double>(t.close_ms - t.open_ms) / 3'600'000.0);
        by_symbol[t.symbol].add(net, t.r);
        by_source[t.source.empty() ? std::string_view("manual") : std::string_view(t.source)].add(net, t.r);
        by_weekday[weekday_label(t.close_ms)].add(net, t.r);
        peak = std::max(peak, running);
        max_dd = std::max(max_dd, peak - running);

        auto m = marks.find(t.id);
        if (m == marks.end() || !m->second.reviewed) continue;
        const auto& mark = m->second;
        ++s.journaled;
        if (mark.setup) by_setup[*mark.setup].add(net, t.r);
        for (const auto& mistake : mark.mistakes) by_mistake[mistake].add(net, t.r);
        if (mark.plan_score) by_plan[plan_label(*mark.plan_score)].add(net, t.r);
        if (mark.mood) by_mood[*mark.mood].add(net, t.r);
        if (mark.mistakes.empty()) {
            ++s.clean_trades;
            if (t.r) clean_r.add(*t.r);
        }
        if (mark.setup && t.r && mark.mfe_r) left[*mark.setup].add(std::max(*mark.mfe_r - *t.r, 0.0));
    }

    if (s.trades) s.win_rate_pct = std::round(static_cast<double>(s.wins) / s.trades * 1000.0) / 10.0;
    s.net = r2(running);
    s.gross_profit = r2(gross_profit);
    s.gross_loss = r2(gross_loss);
    if (s.gross_loss > 0) s.profit_factor = r2(s.gross_profit / s.gross_loss);
    if (s.trades) s.expectancy = r2(s.net / s.trades);
    if (s.wins) s.avg_win = r2(s.gross_profit / s.wins);
    if (s.losses) s.avg_loss = r2(-s.gross_loss / s.losses);
    s.largest_win = r2(largest_win);
    s.largest_loss = r2(largest_loss);
    s.trades_with_stop = r_all.n;
    if (auto v = r_all.value()) s.avg_r = r2(*v);
    s.max_drawdown = r2(max_dd);
    s.streak = streak;
    s.best_streak = static_cast<std::uint32_t>(best);
    s.worst_streak = static_cast<std::uint32_t>(-worst);
    if (auto v = hours.value()) s.avg_hours = r1(*v);
    if (s.trades >= 30 && s.wins > 0 && s.losses > 0 && s.avg_win && *s.avg_win > 0 && s.avg_loss &&
        *s.avg_loss < 0) {
        const double w = static_cast<double>(s.wins) / s.trades;
        const double b = *s.avg_win / *s.avg_loss;
        const double kelly = w + (1.0 - w) / b;
        if (kelly > kKellyEpsilon) s.suggested_risk_pct = r2(std::min(kelly * 0.5 * 100.0, 2.0));
    }
    s.by_symbol = finish(by_symbol);
    s.by_source = finish(by_source);
    s.by_weekday = finish(by_weekday);
    s.by_setup = finish(by_setup);
    s.by_mistake = finish(by_mistake);
    s.by_plan = finish(by_plan);
    s.by_mood = finish(by_mood);
    if (auto v = clean_r.value()) s.clean_avg_r = r2(*v);
    for (const auto& [setup, mean] : left)
        if (auto v = mean.value()) s.left_by_setup.emplace_hint(s.left_by_setup.end(), std::string(setup), r2(*v));
    s.since_ms = since_ms;
    s.mixed_currency = false;
    return s;
}

void redact_mixed_currency_money(JournalStats& s) {
    s.mixed_currency = true;
    s.profit_factor.reset();
    s.expectancy.reset();
    s.avg_win.reset();
    s.avg_loss.reset();
    s.suggested_risk_pct.reset();
    s.net = s.gross_profit = s.gross_loss = s.largest_win = s.largest_loss = s.max_drawdown = 0;
    for (StatsBreakdown* b : {&s.by_symbol, &s.by_source, &s.by_weekday, &s.by_setup, &s.by_mistake, &s.by_plan,
                              &s.by_mood})
        for (auto& [label, g] : *b) g.net = 0;
}

void write_stats_group(JsonWriter& w, const StatsGroup& g) {
    w.begin_object()
        .field("trades", g.trades)
        .field("wins", g.wins)
        .field("losses", g.losses)
        .field("net", g.net)
        .field("avg_r", g.avg_r)
        .end_object();
}

namespace {
void write_breakdown(JsonWriter& w, std::string_view key, const StatsBreakdown& b) {
    w.key(key).begin_object();
    for (const auto& [label, g] : b) {
        w.key(label);
        write_stats_group(w, g);
    }
    w.end_object();
}
}  // namespace

void write_journal_stats(JsonWriter& w, const JournalStats& s) {
    w.begin_object()
        .field("since_ms", s.since_ms)
        .field("trades", s.trades)
        .field("wins", s.wins)
        .field("losses", s.losses)
        .field("breakeven", s.breakeven)
        .field("win_rate_pct", s.win_rate_pct)
        .field("net", s.net)
        .field("gross_profit", s.gross_profit)
        .field("gross_loss", s.gross_loss)
        .field("profit_factor", s.profit_factor)
        .field("expectancy", s.expectancy)
        .field("avg_win", s.avg_win)
        .field("avg_loss", s.avg_loss)
        .field("largest_win", s.largest_win)
        .field("largest_loss", s.largest_loss)
        .field("avg_r", s.avg_r)
        .field("trades_with_stop", s.trades_with_stop)
        .field("max_drawdown", s.max_drawdown)
        .field("streak", s.streak)
        .field("worst_streak", s.worst_streak)
        .field("best_streak", s.best_streak)
        .field("avg_hours", s.avg_hours)
        .field("suggested_risk_pct", s.suggested_risk_pct);
    write_breakdown(w, "by_symbol", s.by_symbol);
    write_breakdown(w, "by_source", s.by_source);
    write_breakdown(w, "by_weekday", s.by_weekday);
    w.field("journaled", s.journaled);
    write_breakdown(w, "by_setup", s.by_setup);
    write_breakdown(w, "by_mistake", s.by_mistake);
    write_breakdown(w, "by_plan", s.by_plan);
    write_breakdown(w, "by_mood", s.by_mood);
    w.field("clean_trades", s.clean_trades).field("clean_avg_r", s.clean_avg_r).key("left_by_setup").begin_object();
    for (const auto& [setup, v] : s.left_by_setup) w.field(setup, v);
    w.end_object().field("mixed_currency", s.mixed_currency).end_object();
}

}  // namespace corvane::journal
