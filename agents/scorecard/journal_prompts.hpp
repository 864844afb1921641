#pragma once
// What the trader's own journal says, worded for the desk's prompts and for the journal questions
// the desk chat answers without a model: the 90-day context block, bucket lines and answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/journal/stats.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

using JournalBucket = journal::StatsGroup;

// The active closed trades that closed at or after since_ms, newest first, at most `limit`, with
// their journal marks.
Result<journal::JournalStats> journal_stats_since(records::SharedDb& db, std::int64_t since_ms, std::int64_t limit);

std::string bucket_line(std::string_view name, const JournalBucket& b);
// Empty when nothing is journaled.
std::string trader_journal_context(const journal::JournalStats& stats, std::string_view period);
// `question` as the desk chat normalises it: lower case, other characters than letters, digits, "/"
// and "&" made single spaces, a space at each end.
std::string journal_answer(records::SharedDb& db, std::string_view question, std::int64_t now_ms);
std::optional<std::pair<std::string, JournalBucket>> find_named_bucket(std::string_view question,
                                                                       const journal::StatsBreakdown& buckets);
bool mentions_any(std::string_view question, const std::vector<std::string>& phrases);

}  // namespace corvane::scorecard
