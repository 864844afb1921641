#pragma once
// Running a comparison report: every trade of the dataset placed in the cells of its groups, the
// metric and the journal's figures per cell, row, column and in all, the row order and the notes;
// and the drill-down to the trades behind a cell, a row, a column or the whole report.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agents/compare/dataset.hpp"
#include "agents/compare/result.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::compare {

inline constexpr std::uint32_t kMaxGroups = 40;

// The journal's figures of the trades: counts, net (0.01), win rate (0.1), profit factor and
// expectancy (0.01), mean R (0.01) of the trades that have one. The trades are in the dataset's
// order (newest close first, ties by the higher id): then the figures equal the journal's summary.
CellOutcome cell_outcome(std::span<const performance::TradeRow* const> trades);

CompareCell compare_cell(std::optional<std::string> row, std::optional<std::string> col,
                         std::span<const performance::TradeRow* const> trades, CompareMetric metric,
                         std::uint32_t small_sample, bool mixed_currency);

Result<CompareResult> run_compare_report(records::SharedDb& shared, const ReportDef& def,
                                         const trade_filter::TradeFilterContext& context);

struct CellTrades {
    CompareDataset dataset;
    std::vector<performance::TradeRow> trades;
    std::string title;
};

// With a key: the group is listed and among the trade's keys; without: some key of the trade is.
bool trade_in_group(const std::vector<std::string>& trade_keys, const std::optional<std::string>& key,
                    const std::vector<std::string>& group_keys);

Result<CellTrades> cell_trades(records::SharedDb& shared, const ReportDef& def,
                               const trade_filter::TradeFilterContext& context, const std::optional<std::string>& row_key,
                               const std::optional<std::string>& col_key);

}  // namespace corvane::compare
