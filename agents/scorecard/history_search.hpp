#pragma once
// The word search over the stored briefs (with their research) and news items (with their AI
// summaries): every word must occur in the item's text; newest first; no relevance score.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct HistoryHit {
    std::string kind;  // "brief" or "news"
    std::int64_t id = 0;
    std::int64_t at_ms = 0;
    std::string title;
    std::string snippet;  // plain text, at most 300 characters plus "…"
};

// At most the first 6 words of the query ("%" and "_" removed from each); a blank query gives an
// empty list without touching the database.
Result<std::vector<HistoryHit>> history_search(records::SharedDb& db, std::string_view query, std::uint32_t limit);
// [{"kind","id","at_ms","title","snippet"}, ...]
std::string history_hits_json(const std::vector<HistoryHit>& hits);

}  // namespace corvane::scorecard
