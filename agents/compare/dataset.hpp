#pragma once
// The comparison dataset: the trades a report's filter selects, the value keys each trade has on
// the row and column dimensions, the labels and order of those values, the ordered groups and a
// fingerprint of the whole (so a later drill-down can tell whether the trades changed).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/compare/definition.hpp"
#include "agents/compare/result.hpp"
#include "agents/trade_filter/query.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::compare {

struct DimValue {
    std::string label;
    std::int64_t order = 0;
    std::uint32_t precedence = 0;
    std::string sort_text;
    bool archived = false;
};

struct DimValues {
    DimTitle title;
    // Parallel to the dataset's trades: the trade's keys, distinct, in the order met; "missing"
    // alone for a trade without a value.
    std::vector<std::vector<std::string>> trade_keys;
    std::map<std::string, DimValue> values;
};

struct CompareDataset {
    trade_filter::FilteredTrades filtered;
    DimValues row_values;
    std::optional<DimValues> col_values;
    std::vector<DimGroup> row_groups;
    std::vector<DimGroup> col_groups;
    std::string fingerprint;
    // A journal lookup (moods, tags, categories, playbooks) failed: some trades may sit under
    // their missing-value group.
    bool lookups_incomplete = false;
};

// The sentence a report carries when some journal details couldn't be read.
inline constexpr std::string_view kLookupFailedNote =
    "Some journal details couldn't be read, so some trades may show under their missing-value group.";

Result<CompareDataset> compare_dataset(records::SharedDb& shared, const ReportDef& def,
                                       const trade_filter::TradeFilterContext& context);

// Adds the key to the value table (the first entry for a key stays) and to the trade's keys once.
void record_dim_value(DimValues& values, const std::string& key, DimValue value, std::vector<std::string>& trade_keys);

// The groups by precedence, order number, sort text and key; "missing" only when asked.
std::vector<DimGroup> dimension_groups(const DimValues& values, bool include_missing);

// The digest of the dimension line and one line per trade by ascending id.
std::string dataset_fingerprint(const ReportDef& def, const CompareDataset& dataset);

}  // namespace corvane::compare
