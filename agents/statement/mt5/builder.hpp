#pragma once
// The end of both MT5 readers: deals to a parsed statement with cash flows, trades, row outcomes,
// reconciliation checks and notes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/statement/mt5/deal_row.hpp"
#include "agents/statement/mt5/positions.hpp"
#include "agents/statement/statement.hpp"

namespace corvane::statement {

// A Deals table as a reader read it.
struct DealsTable {
    std::optional<DealTotals> totals;
    std::vector<DealRow> deals;
    std::vector<RowOutcome> outcomes;
};

using SummaryPairs = std::vector<std::pair<std::string, double>>;

struct Mt5BuildInput {
    std::uint8_t source_kind = kSourceMt5Html;
    StatementHeader header;
    DealsTable table;
    bool netting = false;
    std::optional<std::string> extra_note;
    PositionsTable positions;
    SummaryPairs summary;
    char decimal_mark = '.';
    bool decimal_guessed = false;
};

ParsedStatement mt5_deals_to_trades(Mt5BuildInput input);

// The cash-flow kind of a balance operation's lower-case type, or nothing for a type that is
// neither a trade, a cancelled deal nor a known balance operation.
std::optional<std::string_view> balance_operation_kind(std::string_view type, double amount);

}  // namespace corvane::statement
