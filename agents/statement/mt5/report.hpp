#pragma once
// The MetaTrader 5 Trade History Report (HTML) and the Deals table saved as CSV, read through the
// MT5 builder; also the reading of a Deals table's data rows and the margin-mode decision.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agents/statement/csv.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/mt5/builder.hpp"
#include "agents/statement/statement.hpp"
#include "agents/statement/values.hpp"

namespace corvane::statement {

// Reads a Deals table's data rows one by one, keeping the first of a deal listed twice.
class DealsTableReader {
public:
    DealsTableReader(const ColumnMap& columns, char decimal_mark) : columns_(columns), mark_(decimal_mark) {}
    void add(std::span<const std::string_view> cells, std::string location);
    DealsTable take() { return std::move(table_); }

private:
    const ColumnMap& columns_;
    char mark_;
    DealsTable table_;
    std::unordered_map<std::int64_t, std::size_t> index_;
};

struct MarginDecision {
    bool netting = false;
    std::optional<std::string> note;
};
// The trader's choice ("netting", "hedging"), else the file's margin word, else hedging with a note.
MarginDecision decide_margin_mode(std::string_view setting, std::string_view file_word);

StatementResult<ParsedStatement> parse_mt5_report(const HtmlDocument& doc, const StatementSettings& settings);
StatementResult<ParsedStatement> read_deals_csv(const CsvRecords& records, char separator,
                                                const StatementSettings& settings);

}  // namespace corvane::statement
