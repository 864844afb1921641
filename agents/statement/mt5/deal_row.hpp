#pragma once
// One row of an MT5 Deals table, from the HTML report or its CSV: a deal, the totals row, an empty
// row, or a rejection with one sentence for the trader.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agents/statement/values.hpp"

namespace corvane::statement {

struct DealRow {
    std::int64_t deal = 0;
    std::int64_t time_ms = 0;
    std::string type;       // lower case: "buy", "sell", "balance", ...
    std::string direction;  // "", "in", "out", "inout", "outby"
    std::string symbol;     // upper case
    double volume = 0;
    double price = 0;
    std::int64_t order = 0;
    std::optional<std::int64_t> position;
    double commission = 0;
    double fee = 0;
    double swap = 0;
    double profit = 0;
    std::optional<double> balance;
    std::string comment;
    std::string location;

    bool is_trade() const { return type == "buy" || type == "sell"; }
};

struct DealTotals {
    double commission = 0;
    double fee = 0;
    double swap = 0;
    double profit = 0;
};

struct DealRowResult {
    enum class Kind { deal, totals, empty, rejected };
    Kind kind = Kind::empty;
    DealRow deal;
    DealTotals totals;
    std::string message;  // for a rejection
};

// Reads one row given its cells in column (slot) order.
DealRowResult read_deal_row(const ColumnMap& columns, std::span<const std::string_view> cells, char decimal_mark,
                            std::string location);

}  // namespace corvane::statement
