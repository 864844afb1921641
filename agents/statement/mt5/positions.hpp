#pragma once
// MT5 deals grouped into positions: one trade per closing deal of a position the journal can
// represent; deals that cannot be placed and positions left out become row outcomes.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "agents/statement/mt5/deal_row.hpp"
#include "agents/statement/statement.hpp"

namespace corvane::statement {

// One row of the report's Positions table.
struct PositionsRow {
    std::optional<std::int64_t> close_ms;
    bool close_has_seconds = false;
    std::optional<double> volume;
    std::optional<double> sl;
    std::optional<double> tp;
    std::optional<double> profit;
};
using PositionsTable = std::map<std::int64_t, PositionsRow>;

struct GroupedDeals {
    std::vector<StatementTrade> trades;
    std::vector<RowOutcome> outcomes;  // every one "rejected"
    std::size_t open_count = 0;
};

inline constexpr double kVolumeTolerance = 0.000001;

// Only the trade deals ("buy", "sell") of `deals` are used.
GroupedDeals parse_mt5_deals(const std::vector<DealRow>& deals, bool netting, const PositionsTable& positions);

}  // namespace corvane::statement
