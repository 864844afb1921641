#pragma once
// The answer of a comparison report run: groups, cells with the journal's own figures, totals,
// counts, notes and the dataset fingerprint, with their JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/compare/definition.hpp"

namespace corvane::compare {

inline constexpr std::string_view kMissingKey = "missing";

struct DimGroup {
    std::string key;
    std::string label;
    bool missing = false;
    bool archived = false;
    bool operator==(const DimGroup&) const = default;
};

// The journal's figures of a list of trades.
struct CellOutcome {
    std::uint32_t trades = 0;
    std::uint32_t wins = 0;
    std::uint32_t losses = 0;
    std::uint32_t breakeven = 0;
    double net = 0;
    std::optional<double> win_rate_pct;
    std::optional<double> profit_factor;
    std::optional<double> expectancy;
    std::optional<double> avg_r;
    std::uint32_t trades_with_r = 0;
    bool operator==(const CellOutcome&) const = default;
};

struct CompareCell {
    std::optional<std::string> row;
    std::optional<std::string> col;
    std::uint32_t trades = 0;
    CellOutcome outcome;
    std::optional<double> value;
    std::optional<std::string> value_note;
    std::optional<double> r_coverage_pct;
    bool small = false;
    bool empty = true;
    bool operator==(const CompareCell&) const = default;
};

struct TooManyGroups {
    std::string axis;  // "row" or "column"
    std::uint32_t groups = 0;
    std::uint32_t limit = 40;
    std::string message;
    bool operator==(const TooManyGroups&) const = default;
};

struct CompareResult {
    ReportDef def;
    DimTitle row;
    std::optional<DimTitle> col;
    std::string metric_label;
    std::vector<DimGroup> rows;
    std::vector<DimGroup> cols;
    std::vector<CompareCell> cells;
    std::vector<CompareCell> row_totals;
    std::vector<CompareCell> col_totals;
    CompareCell total;
    std::uint32_t matched = 0;
    std::uint32_t hidden_missing = 0;
    bool additive = true;
    std::optional<TooManyGroups> too_many;
    std::string dataset_fp;
    std::vector<std::string> filter_text;
    std::vector<std::string> notes;
    std::optional<std::int64_t> from_ms;
    std::optional<std::int64_t> to_ms;
    bool mixed_currency = false;
    std::string currency;
    accounts::ReportScope scope;
};

void write_dim_group(JsonWriter& w, const DimGroup& group);
void write_cell_outcome(JsonWriter& w, const CellOutcome& outcome);
void write_compare_cell(JsonWriter& w, const CompareCell& cell);
void write_too_many_groups(JsonWriter& w, const TooManyGroups& too_many);
void write_compare_result(JsonWriter& w, const CompareResult& result);
std::string compare_result_json(const CompareResult& result);

}  // namespace corvane::compare
