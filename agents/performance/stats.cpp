#include "agents/performance/stats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "agents/performance/basis.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::performance {
namespace {

using text::round_dp;

}  // namespace

std::string_view session_name(std::int64_t time_ms, std::int64_t offset_s);

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kMsPerHour = 3'600'000;
constexpr double kMsPerWeek = 604'800'000.0;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The day number (days since 1970-01-01) of a broker-clock time's UTC calendar date.
std::int64_t day_of(std::int64_t ms) {
    const auto d = utc_date_from_ms(ms);
    return days_from_civil(d.year, d.month, d.day);
}

// Weekdays (Monday to Friday) among the days [1969-12-29, x): the count is a difference of two.
std::int64_t weekdays_before(std::int64_t day) {
    const std::int64_t since_monday = day + 3;  // 1969-12-29 was a Monday
    const std::int64_t weeks = floor_div(since_monday, 7);
    const std::int64_t rest = since_monday - weeks * 7;
    return weeks * 5 + std::min<std::int64_t>(rest, 5);
}

// Mean and sample deviation without keeping the values; a run of equal values is added at once.
struct Welford {
    double n = 0, mean = 0, m2 = 0;
    void add(double x, double count = 1) {
        if (count <= 0) return;
        const double total = n + count;
        const double delta = x - mean;
        mean += delta * count / total;
        m2 += delta * delta * n * count / total;
        n = total;
    }
    double sd() const { return n > 1 ? std::sqrt(m2 / (n - 1)) : 0; }
};

std::optional<double> mean_of(const std::vector<double>& v, int decimals) {
    if (v.empty()) return std::nullopt;
    double s = 0;
    for (double x : v) s += x;
    return round_dp(s / static_cast<double>(v.size()), decimals);
}

std::optional<double> finite(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

struct Accumulator {
    std::uint32_t trades = 0, wins = 0, losses = 0, r_count = 0;
    double net = 0, r_sum = 0;
    std::optional<double> pct;
};

using Groups = std::map<std::string, Accumulator, std::less<>>;

template <class KeyFn>
Groups group_points(const std::vector<TradePoint>& points, KeyFn key) {
    Groups out;
    for (const auto& p : points) {
        std::optional<std::string_view> k = key(p);
        if (!k) continue;
        auto it = out.find(*k);
        if (it == out.end()) it = out.emplace(std::string(*k), Accumulator{}).first;
        auto& a = it->second;
        a.trades += 1;
        if (p.net > 0) a.wins += 1;
        if (p.net < 0) a.losses += 1;
        a.net += p.net;
        if (p.pct) a.pct = a.pct.value_or(0) + *p.pct;
        if (p.r) {
            a.r_sum += *p.r;
            a.r_count += 1;
        }
    }
    return out;
}

BreakdownRow make_row(const std::string& key, const Accumulator& a) {
    BreakdownRow row;
    row.key = key;
    row.trades = a.trades;
    row.wins = a.wins;
    row.losses = a.losses;
    row.net = round_dp(a.net, 2);
    if (a.pct) row.pct = round_dp(*a.pct, 2);
    if (a.trades > 0) {
        row.win_rate_pct = round_dp(static_cast<double>(a.wins) / a.trades * 100.0, 1);
        row.expectancy = round_dp(row.net / a.trades, 2);
    }
    if (a.r_count > 0) row.expectancy_r = round_dp(a.r_sum / a.r_count, 2);
    row.r_trades = a.r_count;
    row.r_sum = a.r_sum;
    return row;
}

std::vector<BreakdownRow> rows_in_order(const Groups& acc,
                                        const std::vector<std::string>& keys) {
    std::vector<BreakdownRow> out;
    for (const auto& k : keys) {
        auto it = acc.find(k);
        if (it == acc.end()) {
            BreakdownRow empty;
            empty.key = k;
            out.push_back(std::move(empty));
        } else {
            out.push_back(make_row(k, it->second));
        }
    }
    return out;
}

void drop_empty(std::vector<BreakdownRow>& rows) {
    std::erase_if(rows, [](const BreakdownRow& r) { return r.trades == 0; });
}

const std::vector<std::string>& weekday_keys() {
    static const std::vector<std::string> k{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return k;
}
const std::vector<std::string>& hour_keys() {
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        for (int h = 0; h < 24; ++h) v.push_back(fmt::format("{:02}", h));
        return v;
    }();
    return k;
}
const std::vector<std::string>& session_keys() {
    static const std::vector<std::string> k{"Asia", "London", "London + New York", "New York", "Between sessions"};
    return k;
}

int utc_hour(std::int64_t ms) {
    const std::int64_t day_start = floor_div(ms, kMsPerDay) * kMsPerDay;
    return static_cast<int>((ms - day_start) / kMsPerHour);
}

// Summary figures, equity curve, months and the Sharpe-like ratio over the points.
void summarise(PerformanceStats& s, const std::vector<TradePoint>& points, const PercentBasis& basis,
               const std::vector<PerformanceTrade>& sorted, std::int64_t now_ms) {
    if (points.empty()) return;
    std::vector<double> all_r, win_r, loss_r, win_pct, loss_pct, all_pct, holds;
    std::int64_t streak = 0, best_streak = 0, worst_streak = 0;
    double net = 0, gp = 0, gl = 0;
    const TradePoint* best = nullptr;
    const TradePoint* worst = nullptr;
    for (const auto& p : points) {
        s.trades += 1;
        if (p.net > 0) {
            s.wins += 1;
            gp += p.net;
            if (p.r) win_r.push_back(*p.r);
            if (p.pct) win_pct.push_back(*p.pct);
            streak = std::max<std::int64_t>(streak, 0) + 1;
        } else if (p.net < 0) {
            s.losses += 1;
            gl -= p.net;
            if (p.r) loss_r.push_back(*p.r);
            if (p.pct) loss_pct.push_back(*p.pct);
            streak = std::min<std::int64_t>(streak, 0) - 1;
        } else {
            s.breakeven += 1;
        }
        best_streak = std::max(best_streak, streak);
        worst_streak = std::min(worst_streak, streak);
        net += p.net;
        if (p.r) all_r.push_back(*p.r);
        if (p.pct) all_pct.push_back(*p.pct);
        if (p.close_ms > p.open_ms) holds.push_back(p.hours);
        if (!best || p.net >= best->net) best = &p;
        if (!worst || p.net < worst->net) worst = &p;
    }
    s.longest_win_streak = static_cast<std::uint32_t>(best_streak);
    s.longest_loss_streak = static_cast<std::uint32_t>(-worst_streak);
    s.net = round_dp(net, 2);
    s.gross_profit = round_dp(gp, 2);
    s.gross_loss = round_dp(gl, 2);
    s.win_rate_pct = round_dp(static_cast<double>(s.wins) / s.trades * 100.0, 1);
    if (s.gross_loss > 0) s.profit_factor = round_dp(s.gross_profit / s.gross_loss, 2);
    s.expectancy = round_dp(s.net / s.trades, 2);
    s.r_trades = static_cast<std::uint32_t>(all_r.size());
    s.expectancy_r = mean_of(all_r, 2);
    s.expectancy_pct = mean_of(all_pct, 2);
    if (s.wins > 0) s.avg_win = round_dp(s.gross_profit / s.wins, 2);
    if (s.losses > 0) s.avg_loss = round_dp(-s.gross_loss / s.losses, 2);
    s.avg_win_r = mean_of(win_r, 2);
    s.avg_loss_r = mean_of(loss_r, 2);
    s.avg_win_pct = mean_of(win_pct, 2);
    s.avg_loss_pct = mean_of(loss_pct, 2);
    s.avg_hold_hours = mean_of(holds, 1);
    s.best = *best;
    s.worst = *worst;

    const bool with_basis = basis.available();
    const std::int64_t p0 = s.from_ms.value_or(points.front().close_ms);
    if (with_basis) {
        s.start_balance = round_dp(balance_at(basis, sorted, p0), 2);
        if (*s.start_balance != 0) s.return_pct = finite(round_dp(s.net / *s.start_balance * 100.0, 2));
    }
    const std::optional<double> sb = s.start_balance;

    // Equity curve and drawdown.
    {
        EquityPoint first;
        first.t = std::min(points.front().close_ms, p0);
        if (sb) {
            first.cum_pct = 0.0;
            first.dd_pct = 0.0;
        }
        s.equity.push_back(first);
        double cum = 0, cum_r = 0, peak = 0, peak_r = 0, max_dd = 0, max_dd_r = 0;
        std::optional<double> max_dd_pct;
        for (const auto& p : points) {
            cum += p.net;
            cum_r += p.r.value_or(0);
            peak = std::max(peak, cum);
            peak_r = std::max(peak_r, cum_r);
            const double dd = peak - cum;
            const double dd_r = peak_r - cum_r;
            EquityPoint e;
            e.t = p.close_ms;
            e.cum = round_dp(cum, 2);
            e.cum_r = round_dp(cum_r, 2);
            e.dd = round_dp(dd, 2);
            if (sb) {
                const double base = *sb + peak;
                const double dd_pct = base <= 0 ? 0.0 : dd / base * 100.0;
                e.cum_pct = round_dp(cum / *sb * 100.0, 2);
                e.dd_pct = round_dp(dd_pct, 2);
                max_dd_pct = std::max(max_dd_pct.value_or(dd_pct), dd_pct);
            }
            max_dd = std::max(max_dd, dd);
            max_dd_r = std::max(max_dd_r, dd_r);
            s.equity.push_back(e);
        }
        s.max_drawdown = round_dp(max_dd, 2);
        s.max_drawdown_r = round_dp(max_dd_r, 2);
        if (sb && max_dd_pct) s.max_drawdown_pct = round_dp(*max_dd_pct, 2);
        if (max_dd > 0) s.recovery_factor = round_dp(s.net / max_dd, 2);
    }

    // Trading frequency; the span is taken in wide arithmetic so extreme times cannot overflow.
    {
        const std::int64_t start =
            s.from_ms.value_or(std::min(points.front().open_ms, points.front().close_ms));
        std::int64_t candidate = s.to_ms ? std::min(now_ms, *s.to_ms) : now_ms;
        const std::int64_t end = std::max(candidate, points.back().close_ms);
        const double span = static_cast<double>(static_cast<__int128>(end) - static_cast<__int128>(start));
        const double weeks = std::max(span / kMsPerWeek, 1.0);
        s.trades_per_week = round_dp(s.trades / weeks, 1);
    }

    // Daily values on the broker's calendar days.
    {
        std::map<std::int64_t, double> daily;
        for (const auto& p : points) {
            const std::int64_t day = day_of(p.close_ms);
            const double v = sb ? p.net / balance_at(basis, sorted, day * kMsPerDay) * 100.0 : p.net;
            daily[day] += v;
        }
        Welford w;
        std::optional<std::int64_t> prev;
        for (const auto& [day, value] : daily) {
            if (prev) {
                // The weekdays strictly between two days with values each add a 0.
                const auto zeros = weekdays_before(day) - weekdays_before(*prev + 1);
                w.add(0.0, static_cast<double>(zeros));
            }
            w.add(value);
            prev = day;
        }
        s.sharpe_days = static_cast<std::uint32_t>(std::min<double>(w.n, std::numeric_limits<std::uint32_t>::max()));
        if (w.n >= 10) {
            const double sd = w.sd();
            if (sd > 1e-12) s.sharpe = finite(round_dp(w.mean / sd * 15.874507866387544, 2));
        }
    }

    // Months and years.
    {
        struct MonthAcc {
            std::uint32_t trades = 0;
            double net = 0, r = 0;
        };
        std::map<std::pair<int, int>, MonthAcc> months;
        for (const auto& p : points) {
            const auto d = utc_date_from_ms(p.close_ms);
            auto& m = months[{d.year, d.month}];
            m.trades += 1;
            m.net += p.net;
            m.r += p.r.value_or(0);
        }
        auto pct_from = [&](double value, std::int64_t since) -> std::optional<double> {
            if (!with_basis) return std::nullopt;
            if (s.from_ms) since = std::max(since, *s.from_ms);
            return finite(round_dp(value / balance_at(basis, sorted, since) * 100.0, 2));
        };
        YearRow* year = nullptr;
        double year_net = 0, year_r = 0;
        auto close_year = [&] {
            if (!year) return;
            year->net = round_dp(year_net, 2);
            year->r = round_dp(year_r, 2);
            year->pct = pct_from(year_net, days_from_civil(year->year, 1, 1) * kMsPerDay);
        };
        for (const auto& [ym, m] : months) {
            if (!year || year->year != ym.first) {
                close_year();
                s.years.push_back(YearRow{});
                year = &s.years.back();
                year->year = ym.first;
                year_net = 0;
                year_r = 0;
            }
            MonthRow row;
            row.month = ym.second;
            row.trades = m.trades;
            row.net = round_dp(m.net, 2);
            row.r = round_dp(m.r, 2);
            row.pct = pct_from(m.net, days_from_civil(ym.first, ym.second, 1) * kMsPerDay);
            year->months.push_back(row);
            year->trades += m.trades;
            year_net += m.net;
            year_r += m.r;
        }
        close_year();
    }
}

}  // namespace

const std::vector<std::string>& origin_codes() {
    static const std::vector<std::string> codes{"manual", "app", "lead", "auto", "trend", "rules", "import"};
    return codes;
}

std::string origin_label(std::string_view code) {
    if (code == "manual") return "By hand in MetaTrader";
    if (code == "app") return "You, in the app";
    if (code == "lead") return "The lead (approved by you)";
    if (code == "auto") return "Auto mode (the lead's ideas)";
    if (code == "trend") return "Trend desk";
    if (code == "rules") return "Your rules";
    if (code == "import") return "Imported from a statement";
    return std::string(code);
}

std::string_view session_name(std::int64_t time_ms, std::int64_t offset_s) {
    const __int128 t = static_cast<__int128>(time_ms) - static_cast<__int128>(offset_s) * 1000;
    if (t < std::numeric_limits<std::int64_t>::min() || t > std::numeric_limits<std::int64_t>::max()) return "Asia";
    const auto utc = static_cast<std::int64_t>(t);
    if (!utc_in_calendar_range(utc)) return "Asia";
    const int h = utc_hour(utc);
    if (h >= 7 && h <= 11) return "London";
    if (h >= 12 && h <= 15) return "London + New York";
    if (h >= 16 && h <= 20) return "New York";
    if (h == 21 || h == 22) return "Between sessions";
    return "Asia";
}

std::string session_label(std::int64_t time_ms, std::int64_t offset_s) {
    return std::string(session_name(time_ms, offset_s));
}

std::vector<RBand> r_histogram_bands() {
    std::vector<RBand> bands;
    bands.push_back(RBand{fmt::format("< {}", text::number_text(-2.5)), std::nullopt, -2.5, 0});
    for (int k = 1; k <= 15; ++k) {
        const double lo = -2.5 + 0.5 * (k - 1);
        const double hi = lo + 0.5;
        bands.push_back(RBand{fmt::format("{} to {}", text::number_text(lo), text::number_text(hi)), lo, hi, 0});
    }
    bands.push_back(RBand{fmt::format("{} or more", text::number_text(5.0)), 5.0, std::nullopt, 0});
    return bands;
}

PerformanceStats performance_breakdowns(const std::vector<PerformanceTrade>& trades,
                                        const std::set<std::int64_t>& selected_ids,
                                        std::optional<std::int64_t> from_ms, std::optional<std::int64_t> to_ms,
                                        const ScopeBalances& balances) {
    // The trades oldest first; the usual input already is, and then it is read in place.
    auto older = [](const PerformanceTrade& a, const PerformanceTrade& b) {
        return std::pair(a.trade.close_ms, a.trade.id) < std::pair(b.trade.close_ms, b.trade.id);
    };
    std::vector<PerformanceTrade> sorted_copy;
    const std::vector<PerformanceTrade>* sorted_view = &trades;
    if (!std::is_sorted(trades.begin(), trades.end(), older)) {
        std::vector<std::size_t> order(trades.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return older(trades[a], trades[b]); });
        sorted_copy.reserve(trades.size());
        for (auto i : order) sorted_copy.push_back(trades[i]);
        sorted_view = &sorted_copy;
    }
    const std::vector<PerformanceTrade>& sorted = *sorted_view;

    PerformanceStats s;
    {
        std::set<std::string> symbols;
        std::set<std::string_view> origins;
        for (const auto& t : sorted) {
            symbols.insert(t.trade.symbol);
            origins.insert(t.origin);
        }
        s.symbols.assign(symbols.begin(), symbols.end());
        for (const auto& code : origin_codes())
            if (origins.count(code)) s.origins.push_back(code);
    }
    s.from_ms = from_ms;
    s.to_ms = to_ms;
    s.currency = balances.currency;

    const PercentBasis basis = percent_basis(sorted, balances);
    if (auto note = percent_note(basis, balances)) s.notes.push_back(std::move(*note));

    std::vector<TradePoint> points;
    points.reserve(std::min(selected_ids.size(), sorted.size()));
    if (!selected_ids.empty()) {
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const auto& t = sorted[i].trade;
            if (!selected_ids.count(t.id)) continue;
            TradePoint p;
            p.id = t.id;
            p.ticket = t.ticket;
            p.account_id = t.account_id;
            p.symbol = t.symbol;
            p.side = t.side;
            p.origin = sorted[i].origin;
            p.lots = t.lots;
            p.open_price = t.open_price;
            p.close_price = t.close_price;
            p.open_ms = t.open_ms;
            p.close_ms = t.close_ms;
            const __int128 held = static_cast<__int128>(t.close_ms) - static_cast<__int128>(t.open_ms);
            p.hours = held > 0 ? round_dp(static_cast<double>(held) / kMsPerHour, 2) : 0.0;
            const double net = t.net();
            p.net = round_dp(net, 2);
            if (basis.available()) p.pct = finite(net / basis.balance_before[i] * 100.0);
            p.r = t.r;
            points.push_back(std::move(p));
        }
    }

    // A point's broker offset.
    auto offset_of = [&](const TradePoint& p) -> std::optional<std::int64_t> {
        if (balances.accounts) {
            auto it = balances.accounts->find(p.account_id);
            if (it == balances.accounts->end()) return std::nullopt;
            return it->second.offset_s;
        }
        return balances.offset_s;
    };
    std::size_t unknown = 0;
    for (const auto& p : points)
        if (!offset_of(p)) ++unknown;
    if (unknown > 0 && unknown < points.size()) {
        s.notes.push_back(fmt::format(
            "Sessions are unknown for {} of these trades: their account's broker clock offset from UTC hasn't been "
            "measured (the app measures it from a quote while that account's MetaTrader is connected; imported "
            "accounts have none). They're left out of the session breakdown rather than guessed.",
            unknown));
    } else if (unknown > 0 && balances.accounts && balances.accounts->size() > 1) {
        s.notes.push_back(
            "Sessions are unknown for these trades: their accounts' broker clock offset from UTC hasn't been measured "
            "(the app measures it from a quote while an account's MetaTrader is connected; imported accounts have "
            "none).");
    } else if (unknown > 0) {
        s.notes.push_back(
            "Sessions need the broker clock's offset from UTC, which the app measures from a MetaTrader quote: "
            "connect MetaTrader once and they appear.");
    }
    if (balances.note) s.notes.insert(s.notes.begin(), *balances.note);

    s.r_histogram = r_histogram_bands();
    if (!points.empty()) {
        summarise(s, points, basis, sorted, balances.now_ms);

        auto by_symbol =
            group_points(points, [](const TradePoint& p) { return std::optional<std::string_view>(p.symbol); });
        for (const auto& [k, a] : by_symbol) s.by_symbol.push_back(make_row(k, a));
        std::stable_sort(s.by_symbol.begin(), s.by_symbol.end(),
                         [](const BreakdownRow& a, const BreakdownRow& b) { return a.net > b.net; });

        s.by_origin = rows_in_order(
            group_points(points, [](const TradePoint& p) { return std::optional<std::string_view>(p.origin); }),
            origin_codes());
        drop_empty(s.by_origin);
        s.by_side = rows_in_order(
            group_points(points, [](const TradePoint& p) { return std::optional<std::string_view>(p.side); }),
            {"BUY", "SELL"});
        drop_empty(s.by_side);
        s.by_weekday = rows_in_order(group_points(points,
                                                  [](const TradePoint& p) {
                                                      return std::optional<std::string_view>(
                                                          weekday_keys()[utc_date_from_ms(p.open_ms).iso_weekday - 1]);
                                                  }),
                                     weekday_keys());
        s.by_hour = rows_in_order(
            group_points(points,
                         [](const TradePoint& p) {
                             return std::optional<std::string_view>(hour_keys()[utc_hour(p.open_ms)]);
                         }),
            hour_keys());
        if (unknown < points.size()) {
            s.by_session = rows_in_order(group_points(points,
                                                      [&](const TradePoint& p) -> std::optional<std::string_view> {
                                                          auto off = offset_of(p);
                                                          if (!off) return std::nullopt;
                                                          return session_name(p.open_ms, *off);
                                                      }),
                                         session_keys());
        }

        for (const auto& p : points) {
            if (!p.r) continue;
            const double r = *p.r;
            std::size_t band;
            if (r < -2.5)
                band = 0;
            else if (r >= 5)
                band = 16;
            else
                band = static_cast<std::size_t>(std::floor((r + 2.5) * 2)) + 1;
            s.r_histogram[band].count += 1;
        }
        if (s.r_trades < s.trades)
            s.notes.push_back(fmt::format("R figures use the {} of {} trades that had a stop loss.", s.r_trades,
                                          s.trades));
        s.points = std::move(points);
    }
    if (balances.note) strip_money_figures(s);
    return s;
}

void strip_money_figures(PerformanceStats& s) {
    s.currency.clear();
    s.mixed_currency = true;
    for (auto* f : {&s.start_balance, &s.return_pct, &s.profit_factor, &s.expectancy, &s.expectancy_pct, &s.avg_win,
                    &s.avg_loss, &s.avg_win_pct, &s.avg_loss_pct, &s.max_drawdown_pct, &s.recovery_factor, &s.sharpe})
        f->reset();
    s.net = s.gross_profit = s.gross_loss = s.max_drawdown = 0;
    for (auto& e : s.equity) {
        e.cum = e.dd = 0;
        e.cum_pct.reset();
        e.dd_pct.reset();
    }
    for (auto& y : s.years) {
        y.net = 0;
        y.pct.reset();
        for (auto& m : y.months) {
            m.net = 0;
            m.pct.reset();
        }
    }
    for (auto* table : {&s.by_symbol, &s.by_origin, &s.by_side, &s.by_weekday, &s.by_hour, &s.by_session})
        for (auto& r : *table) {
            r.net = 0;
            r.pct.reset();
            r.expectancy.reset();
        }
    for (auto& p : s.points) p.pct.reset();
    s.best.reset();
    s.worst.reset();
    for (const auto& p : s.points) {
        if (!p.r) continue;
        if (!s.best || *p.r >= *s.best->r) s.best = p;
        if (!s.worst || *p.r < *s.worst->r) s.worst = p;
    }
}

void write_trade_point(JsonWriter& w, const TradePoint& p) {
    w.begin_object()
        .field("id", p.id)
        .field("ticket", p.ticket)
        .field("account_id", p.account_id)
        .field("symbol", p.symbol)
        .field("side", p.side)
        .field("origin", p.origin)
        .field("lots", p.lots)
        .field("open_price", p.open_price)
        .field("close_price", p.close_price)
        .field("open_ms", p.open_ms)
        .field("close_ms", p.close_ms)
        .field("hours", p.hours)
        .field("net", p.net)
        .field("pct", p.pct)
        .field("r", p.r)
        .field("playbook", p.playbook)
        .field("playbook_version", p.playbook_version)
        .field("compliance", p.compliance)
        .field("strategy_name", p.strategy_name)
        .field("strategy_kind", p.strategy_kind)
        .field("strategy_version", p.strategy_version)
        .field("attribution", p.attribution)
        .end_object();
}

void write_breakdown_row(JsonWriter& w, const BreakdownRow& b) {
    w.begin_object()
        .field("key", b.key)
        .field("trades", b.trades)
        .field("wins", b.wins)
        .field("losses", b.losses)
        .field("net", b.net)
        .field("pct", b.pct)
        .field("win_rate_pct", b.win_rate_pct)
        .field("expectancy", b.expectancy)
        .field("expectancy_r", b.expectancy_r)
        .field("r_trades", b.r_trades)
        .end_object();
}

void write_equity_point(JsonWriter& w, const EquityPoint& e) {
    w.begin_object()
        .field("t", e.t)
        .field("cum", e.cum)
        .field("cum_r", e.cum_r)
        .field("cum_pct", e.cum_pct)
        .field("dd", e.dd)
        .field("dd_pct", e.dd_pct)
        .end_object();
}

void write_year_row(JsonWriter& w, const YearRow& y) {
    w.begin_object().field("year", y.year).key("months").begin_array();
    for (const auto& m : y.months)
        w.begin_object()
            .field("month", static_cast<std::uint32_t>(m.month))
            .field("trades", m.trades)
            .field("net", m.net)
            .field("pct", m.pct)
            .field("r", m.r)
            .end_object();
    w.end_array().field("trades", y.trades).field("net", y.net).field("pct", y.pct).field("r", y.r).end_object();
}

namespace {

template <class T, class F>
void write_list(JsonWriter& w, std::string_view key, const std::vector<T>& list, F&& one) {
    w.key(key).begin_array();
    for (const auto& x : list) one(w, x);
    w.end_array();
}

void write_optional_point(JsonWriter& w, std::string_view key, const std::optional<TradePoint>& p) {
    w.key(key);
    if (p)
        write_trade_point(w, *p);
    else
        w.null();
}

}  // namespace

void write_performance_stats_fields(JsonWriter& w, const PerformanceStats& s) {
    w.field("from_ms", s.from_ms)
        .field("to_ms", s.to_ms)
        .field("currency", s.currency)
        .field("trades", s.trades)
        .field("wins", s.wins)
        .field("losses", s.losses)
        .field("breakeven", s.breakeven)
        .field("net", s.net)
        .field("gross_profit", s.gross_profit)
        .field("gross_loss", s.gross_loss)
        .field("start_balance", s.start_balance)
        .field("return_pct", s.return_pct)
        .field("win_rate_pct", s.win_rate_pct)
        .field("profit_factor", s.profit_factor)
        .field("expectancy", s.expectancy)
        .field("expectancy_r", s.expectancy_r)
        .field("expectancy_pct", s.expectancy_pct)
        .field("r_trades", s.r_trades)
        .field("avg_win", s.avg_win)
        .field("avg_loss", s.avg_loss)
        .field("avg_win_r", s.avg_win_r)
        .field("avg_loss_r", s.avg_loss_r)
        .field("avg_win_pct", s.avg_win_pct)
        .field("avg_loss_pct", s.avg_loss_pct);
    write_optional_point(w, "best", s.best);
    write_optional_point(w, "worst", s.worst);
    w.field("max_drawdown", s.max_drawdown)
        .field("max_drawdown_pct", s.max_drawdown_pct)
        .field("max_drawdown_r", s.max_drawdown_r)
        .field("recovery_factor", s.recovery_factor)
        .field("sharpe", s.sharpe)
        .field("sharpe_days", s.sharpe_days)
        .field("longest_win_streak", s.longest_win_streak)
        .field("longest_loss_streak", s.longest_loss_streak)
        .field("trades_per_week", s.trades_per_week)
        .field("avg_hold_hours", s.avg_hold_hours);
    write_list(w, "equity", s.equity, write_equity_point);
    write_list(w, "years", s.years, write_year_row);
    write_list(w, "by_symbol", s.by_symbol, write_breakdown_row);
    write_list(w, "by_origin", s.by_origin, write_breakdown_row);
    write_list(w, "by_side", s.by_side, write_breakdown_row);
    write_list(w, "by_weekday", s.by_weekday, write_breakdown_row);
    write_list(w, "by_hour", s.by_hour, write_breakdown_row);
    write_list(w, "by_session", s.by_session, write_breakdown_row);
    write_list(w, "r_histogram", s.r_histogram, [](JsonWriter& jw, const RBand& b) {
        jw.begin_object()
            .field("label", b.label)
            .field("lo", b.lo)
            .field("hi", b.hi)
            .field("count", b.count)
            .end_object();
    });
    write_list(w, "points", s.points, write_trade_point);
    w.key("symbols").strings(s.symbols);
    w.key("origins").strings(s.origins);
    w.key("notes").strings(s.notes);
    w.key("filter_text").strings(s.filter_text);
    w.field("mixed_currency", s.mixed_currency).key("scope");
    accounts::write_report_scope(w, s.scope);
}

void write_performance_stats(JsonWriter& w, const PerformanceStats& s) {
    w.begin_object();
    write_performance_stats_fields(w, s);
    w.end_object();
}

}  // namespace corvane::performance
