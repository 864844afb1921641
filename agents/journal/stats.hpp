#pragma once
// Journal statistics of a list of closed trades: totals, money and R figures, streaks, drawdown,
// holding time, a half-Kelly risk suggestion, seven breakdowns by label, and the figures only
// reviewed journal entries give (clean trades, R left on the table per setup). A pure computation:
// callers choose the trades; nothing here reads the database.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "agents/performance/trades.hpp"
#include "agents/trading_day/day_reads.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::journal {

// One row of a breakdown.
struct StatsGroup {
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    double net = 0;  // 0.01
    std::optional<double> avg_r;
    bool operator==(const StatsGroup&) const = default;
};

// Breakdowns are keyed by label, in byte order.
using StatsBreakdown = std::map<std::string, StatsGroup>;

struct JournalStats {
    std::int64_t since_ms = 0;
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    std::uint32_t breakeven = 0;
    std::optional<double> win_rate_pct;
    double net = 0;
    double gross_profit = 0;
    double gross_loss = 0;
    std::optional<double> profit_factor;
    std::optional<double> expectancy;
    std::optional<double> avg_win;
    std::optional<double> avg_loss;
    double largest_win = 0;
    double largest_loss = 0;
    std::optional<double> avg_r;
    std::uint32_t trades_with_stop = 0;
    double max_drawdown = 0;
    std::int32_t streak = 0;
    std::uint32_t worst_streak = 0;
    std::uint32_t best_streak = 0;
    std::optional<double> avg_hours;
    std::optional<double> suggested_risk_pct;
    StatsBreakdown by_symbol;
    StatsBreakdown by_source;
    StatsBreakdown by_weekday;
    std::uint32_t journaled = 0;
    StatsBreakdown by_setup;
    StatsBreakdown by_mistake;
    StatsBreakdown by_plan;
    StatsBreakdown by_mood;
    std::uint32_t clean_trades = 0;
    std::optional<double> clean_avg_r;
    std::map<std::string, double> left_by_setup;
    bool mixed_currency = false;
    bool operator==(const JournalStats&) const = default;
};

// The statistics of the trades in close order (ties by id). `marks` are the trades' journal
// summaries by trade id; only reviewed ones feed the journal breakdowns. Never fails.
JournalStats journal_stats_impl(std::span<const performance::TradeRow> trades, std::int64_t since_ms,
                                const std::map<std::int64_t, trading_day::JournalMark>& marks);

// For trades spread over accounts of different currencies, where sums of money mean nothing: sets
// mixed_currency, clears the money figures (and those computed from money sums) and every group's
// net. Counts, rates, R figures, hours and left_by_setup stay. Doing it twice changes nothing more.
void redact_mixed_currency_money(JournalStats& stats);
// The same operation under the name the briefs and reports use.
inline void blank_money_figures(JournalStats& stats) { redact_mixed_currency_money(stats); }

// The answer form: compact, keys in declaration order, breakdowns in byte order of their labels,
// absent figures and non-finite numbers as null.
void write_journal_stats(JsonWriter& w, const JournalStats& stats);
void write_stats_group(JsonWriter& w, const StatsGroup& group);

}  // namespace corvane::journal
