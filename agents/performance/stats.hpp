#pragma once
// The performance result of a set of closed trades: a point per selected trade, the summary
// figures with the equity curve, months and a Sharpe-like ratio, the percentage basis and its note,
// the breakdown tables, the R histogram and plain-words notes on what could not be measured.
// A pure computation: it reads no database and never fails.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/performance/balances.hpp"
#include "agents/performance/trades.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::performance {

struct TradePoint {
    std::int64_t id = 0;
    std::int64_t ticket = 0;
    std::int64_t account_id = 0;
    std::string symbol;
    std::string side;
    std::string origin;
    double lots = 0;
    double open_price = 0;
    double close_price = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    double hours = 0;
    double net = 0;
    std::optional<double> pct;
    std::optional<double> r;
    // Filled by the report builder, not here.
    std::optional<std::string> playbook;
    std::optional<std::uint32_t> playbook_version;
    std::optional<std::string> compliance;
    std::optional<std::string> strategy_name;
    std::optional<std::string> strategy_kind;
    std::optional<std::string> strategy_version;
    std::optional<std::string> attribution;
    bool operator==(const TradePoint&) const = default;
};

struct BreakdownRow {
    std::string key;
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    double net = 0;
    std::optional<double> pct;
    std::optional<double> win_rate_pct;
    std::optional<double> expectancy;
    std::optional<double> expectancy_r;
    std::uint32_t r_trades = 0;
    double r_sum = 0;  // unrounded; not part of the JSON form
    bool operator==(const BreakdownRow&) const = default;
};

struct RBand {
    std::string label;
    std::optional<double> lo;
    std::optional<double> hi;
    std::uint32_t count = 0;
    bool operator==(const RBand&) const = default;
};

struct EquityPoint {
    std::int64_t t = 0;
    double cum = 0;
    double cum_r = 0;
    std::optional<double> cum_pct;
    double dd = 0;
    std::optional<double> dd_pct;
    bool operator==(const EquityPoint&) const = default;
};

struct MonthRow {
    int month = 1;
    std::uint32_t trades = 0;
    double net = 0;
    std::optional<double> pct;
    double r = 0;
    bool operator==(const MonthRow&) const = default;
};

struct YearRow {
    std::int32_t year = 0;
    std::vector<MonthRow> months;
    std::uint32_t trades = 0;
    double net = 0;
    std::optional<double> pct;
    double r = 0;
    bool operator==(const YearRow&) const = default;
};

struct PerformanceStats {
    std::optional<std::int64_t> from_ms, to_ms;
    std::string currency;
    std::uint32_t trades = 0, wins = 0, losses = 0, breakeven = 0;
    double net = 0, gross_profit = 0, gross_loss = 0;
    std::optional<double> start_balance, return_pct;
    std::optional<double> win_rate_pct, profit_factor, expectancy, expectancy_r, expectancy_pct;
    std::uint32_t r_trades = 0;
    std::optional<double> avg_win, avg_loss, avg_win_r, avg_loss_r, avg_win_pct, avg_loss_pct;
    std::optional<TradePoint> best, worst;
    double max_drawdown = 0;
    std::optional<double> max_drawdown_pct;
    double max_drawdown_r = 0;
    std::optional<double> recovery_factor, sharpe;
    std::uint32_t sharpe_days = 0;
    std::uint32_t longest_win_streak = 0, longest_loss_streak = 0;
    std::optional<double> trades_per_week, avg_hold_hours;
    std::vector<EquityPoint> equity;
    std::vector<YearRow> years;
    std::vector<BreakdownRow> by_symbol, by_origin, by_side, by_weekday, by_hour, by_session;
    std::vector<RBand> r_histogram;
    std::vector<TradePoint> points;
    std::vector<std::string> symbols;
    std::vector<std::string> origins;
    std::vector<std::string> notes;
    std::vector<std::string> filter_text;  // filled by the report builder
    bool mixed_currency = false;
    accounts::ReportScope scope;  // filled by the report builder
    bool operator==(const PerformanceStats&) const = default;
};

// The plain-words label of an origin code; other codes are returned unchanged.
std::string origin_label(std::string_view code);
// The seven origin codes in table order.
const std::vector<std::string>& origin_codes();

// The trading session of a broker-clock time: "Asia", "London", "London + New York", "New York" or
// "Between sessions".
std::string session_label(std::int64_t time_ms, std::int64_t offset_s);
std::string_view session_name(std::int64_t time_ms, std::int64_t offset_s);

// The 17 empty bands of the R histogram.
std::vector<RBand> r_histogram_bands();

PerformanceStats performance_breakdowns(const std::vector<PerformanceTrade>& trades,
                                        const std::set<std::int64_t>& selected_ids,
                                        std::optional<std::int64_t> from_ms, std::optional<std::int64_t> to_ms,
                                        const ScopeBalances& balances);

// The answer forms, keys in declaration order; absent values and non-finite numbers as null.
void write_trade_point(JsonWriter& w, const TradePoint& point);
void write_breakdown_row(JsonWriter& w, const BreakdownRow& row);
void write_equity_point(JsonWriter& w, const EquityPoint& point);
void write_year_row(JsonWriter& w, const YearRow& year);
// The fields of the performance record, into an object the caller has opened (the statistics
// command answers them at the top level of its answer).
void write_performance_stats_fields(JsonWriter& w, const PerformanceStats& stats);
// The same as one object.
void write_performance_stats(JsonWriter& w, const PerformanceStats& stats);

// Removes the money and percentage figures of a result whose trades are in more than one currency.
void strip_money_figures(PerformanceStats& stats);

}  // namespace corvane::performance
