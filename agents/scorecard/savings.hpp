#pragma once
// AI work the application avoided (the `ai_savings` table), and the counting read the review
// schedule uses to see whether anything happened since a time.
#include <cstdint>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sql_text.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

// One saving of `n` units of kind "research_reused" or "news_batched"; detail cut to 200
// characters. n = 0 writes nothing; a failed insert never reaches the caller (a debug line notes it).
void record_ai_saving(records::SharedDb& db, std::string_view kind, std::int64_t n, std::string_view detail,
                      std::int64_t now_ms);

// The first column of the first row of a counting statement with one parameter ?1 = since. No row,
// another parameter count and a non-integer column are errors. The statement is a constant of the
// program (SqlText is made only of string literals).
Result<std::int64_t> count_since(records::SharedDb& db, const sql::SqlText& statement, std::int64_t since);

}  // namespace corvane::scorecard
