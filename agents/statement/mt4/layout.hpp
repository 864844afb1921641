#pragma once
// Where things stand in a MetaTrader 4 Detailed Statement: the "Closed Transactions" table, the
// header above it, its column map, the sections after it, the open trades and the decimal mark.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/statement.hpp"
#include "agents/statement/values.hpp"

namespace corvane::statement {

struct Mt4Layout {
    StatementHeader header;
    ColumnMap columns;
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    std::vector<std::string> sections;
    std::size_t open_trades = 0;
    char decimal = '.';
    std::string decimal_text;
    bool decimal_guessed = false;
};

struct SummaryPair {
    std::string label;
    double value = 0;
};

StatementResult<Mt4Layout> read_mt4_layout(const HtmlDocument& doc, std::string_view decimal_choice);
// Label slots ("Text:", with a letter) followed by a number, in slot order.
std::vector<SummaryPair> summary_pairs(const std::vector<std::string_view>& slots, char mark);

}  // namespace corvane::statement
