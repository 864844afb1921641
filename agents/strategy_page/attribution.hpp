#pragma once
// The live record of one strategy source: its closing records in the journal tallied per version
// (wins, losses, money, tied before entry or assigned later), the 50 most recent, and the money
// currency of their accounts. Reads the strategy references, the trade-to-strategy links and the
// closed trades; changes nothing.
//
// Locking: `attribute_closed_trades` locks for itself (never call it while holding the lock).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::strategy_page {

struct AttributedVersion {
    std::string version_id;
    std::string version_label;
    std::vector<std::int64_t> ref_ids;  // ascending
    std::uint64_t records = 0;
    std::uint64_t wins = 0;
    std::uint64_t losses = 0;
    std::uint64_t captured = 0;
    std::uint64_t later = 0;
    std::optional<double> net;  // none when the accounts' currencies are mixed
};

struct AttributedRecord {
    std::int64_t trade_id = 0;
    std::string symbol;
    std::string side;
    std::int64_t close_ms = 0;
    std::optional<double> net;
    std::string version_id;
    std::string version_label;
    std::string how;
};

struct StrategyAttribution {
    std::vector<AttributedVersion> versions;
    std::uint64_t records = 0;
    std::vector<AttributedRecord> recent;  // newest close first, at most 50
    std::string currency;
    std::optional<std::string> mixed_note;
    std::map<std::int64_t, std::uint64_t> by_ref;
    std::vector<std::string> notes;
};

// Orders version ids newest first as one total order: whole numbers (optional sign, decimal
// digits, within 64 bits) first, numerically descending, then every other id by bytes descending;
// equal ones keep their order.
void sort_versions_newest_first(std::vector<AttributedVersion>& versions);

// kind: "rule", "playbook", "plan" or "system"; source id as stored in strat_refs.
Result<StrategyAttribution> attribute_closed_trades(records::SharedDb& shared, std::string_view kind,
                                                    std::string_view source_id);

void write_strategy_attribution(JsonWriter& w, const StrategyAttribution& a);
std::string strategy_attribution_json(const StrategyAttribution& a);

}  // namespace corvane::strategy_page
