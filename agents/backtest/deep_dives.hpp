#pragma once
// What the deep-dive feature needs of the engine's helpers: the research request that opens every
// deep dive (with the morning brief's notes as known when there are some), and the stored deep
// dives listed newest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/brief/technicals.hpp"
#include "agents/records/briefs.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/research/deep_dive.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

// The fixed request with the symbol; with research, a blank line and the known-notes block.
std::string deep_dive_prompt(std::string_view symbol, const std::optional<records::BriefResearchRow>& research);

struct ListedDeepDive {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    std::string provider;
    std::string status;  // "running", "ok", "failed"
    std::optional<brief::SymbolTechnicals> technicals;  // absent too when the stored text does not read
    std::optional<research::DeepDive> result;           // likewise
    std::optional<std::string> error;
};

// Newest first, for one symbol or all; at most `limit` rows (SQLite reads a negative limit as no
// limit). A column of the wrong type or a database error fails the whole list.
Result<std::vector<ListedDeepDive>> list_deep_dives_rows(records::SharedDb& db,
                                                         const std::optional<std::string>& symbol,
                                                         std::int64_t limit);

// {"id", "created_at", "symbol", "provider", "status", "technicals", "result", "error"}; absent
// values as null.
Json listed_deep_dive_value(const ListedDeepDive& row);

}  // namespace corvane::backtest
