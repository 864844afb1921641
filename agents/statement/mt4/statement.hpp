#pragma once
// A MetaTrader 4 Detailed Statement read into a parsed statement: closed trades, balance and credit
// rows, row outcomes for everything else, and checks against the statement's own totals.
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/statement.hpp"

namespace corvane::statement {

StatementResult<ParsedStatement> parse_mt4_statement(const HtmlDocument& doc, std::string_view decimal_choice);

}  // namespace corvane::statement
