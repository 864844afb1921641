#pragma once
// The execution-quality report: the closed trades' costs and the orders' fate, in total and by
// account, symbol, session, strategy, order source and order type, with the headline sentence,
// the cost and swap drift of running strategies, and the notes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/exec_quality/drift.hpp"
#include "agents/exec_quality/measures.hpp"
#include "agents/exec_quality/order_rows.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::exec_quality {

struct ExitGroup {
    std::string kind;
    std::string label;
    std::uint32_t trades = 0;
    std::uint32_t measured = 0;
    std::optional<double> avg_points;
    std::optional<double> money;
    std::string sides;
    bool operator==(const ExitGroup&) const = default;
};

struct TradeGroup {
    std::string key;
    std::string label;
    std::uint32_t trades = 0;
    std::string sample;
    std::string currency;
    std::optional<double> net, gross, costs, spread, slippage, commission, swap, cost_share_pct;
    std::uint32_t spread_measured = 0, spread_estimated = 0, spread_missing = 0, slip_measured = 0, stop_exits = 0,
                  money_missing = 0;
    std::optional<double> avg_entry_spread_points, avg_entry_slip_points, avg_stop_slip_points,
        avg_idea_shortfall_points;
    std::uint32_t idea_n = 0;
    std::uint32_t exit_slip_measured = 0;
    std::optional<double> avg_exit_slip_points;
    std::vector<ExitGroup> exits;
    bool operator==(const TradeGroup&) const = default;
};

struct OrderGroup {
    std::string key;
    std::string label;
    std::uint32_t orders = 0, sent = 0;
    std::string sample;
    std::uint32_t filled = 0, rejected = 0, requotes = 0;
    std::optional<double> reject_rate_pct, requote_rate_pct;
    std::uint32_t latency_n = 0;
    std::optional<std::int64_t> latency_median_ms, latency_p90_ms;
    std::uint32_t fill_known = 0, partial = 0;
    std::optional<double> partial_rate_pct;
    std::uint32_t late_or_unknown = 0;
    std::optional<double> late_or_unknown_pct;
    std::uint32_t waiting = 0, blocked = 0, never_sent = 0;
    bool operator==(const OrderGroup&) const = default;
};

// What the report's row loader hands over.
struct ExecQualityRows {
    std::vector<TradeExecution> trades;
    std::vector<OrderRow> orders;
    std::vector<std::string> notes;
    std::vector<std::string> order_notes;
    std::optional<std::int64_t> from_ms, to_ms;
    bool orders_truncated = false;
};

struct ExecQualityReport {
    std::uint32_t trades = 0;
    TradeGroup total;
    std::map<std::string, std::vector<TradeGroup>> groups;  // by dimension key (byte order)
    OrderGroup orders_total;
    std::map<std::string, std::vector<OrderGroup>> order_groups;
    bool orders_truncated = false;
    std::string headline;
    std::vector<CostDrift> drift;
    std::vector<std::string> drift_unmeasured;
    std::vector<std::string> notes;
    std::vector<std::string> order_notes;
    std::vector<std::string> filter_text;
    accounts::ReportScope scope;
    std::optional<std::int64_t> from_ms, to_ms;
};

// The dimensions in building order: (key, display name).
const std::vector<std::pair<std::string, std::string>>& exec_dimensions();

TradeGroup trade_group_stats(std::string key, std::string label, const std::vector<const TradeExecution*>& rows,
                             const std::map<std::int64_t, std::pair<std::string, std::string>>& account_names);
OrderGroup order_group_stats(std::string key, std::string label, const std::vector<const OrderRow*>& rows);
std::vector<ExitGroup> exit_groups(const std::vector<const TradeExecution*>& rows, bool one_symbol, bool one_currency);

// The headline sentence of a total group over n trade rows.
std::string exec_headline(const TradeGroup& total, std::size_t n);

// The whole report. `index` is the execution index of the same request (the drift checks and the
// group currencies read it; it is loaded here when none is given). `filter_text` is the filter told
// in plain words. Never fails: reads that fail leave their part empty.
ExecQualityReport exec_quality_breakdown(records::SharedDb& shared, std::vector<std::string> filter_text,
                                         const trade_filter::TradeFilterContext& clock, ExecQualityRows rows,
                                         std::int64_t now_ms, const ExecIndex* index = nullptr);

// The JSON form: keys in the order the report declares them; absent numbers as null.
std::string exec_quality_report_json(const ExecQualityReport& report);

// The order note the command adds when the order read reached its limit.
std::string orders_truncated_note(std::size_t limit);

}  // namespace corvane::exec_quality
