#pragma once
// The weekly review: the Review record the model answers with, the `reviews` rows that hold it,
// the list of reviews, the stored lessons for later prompts and the list schema the review run
// asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct Review {
    std::string summary;
    std::vector<std::string> what_worked;
    std::vector<std::string> what_did_not;
    std::vector<std::string> lessons;
    std::vector<std::string> watch_next;
};

struct ReviewRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::int64_t period_start_ms = 0;
    std::string status;
    std::string provider;
    std::optional<Review> review;
    std::optional<std::string> error;
};

// All five members required, each once; other members ignored.
Result<Review> parse_review(std::string_view text);
// Columns id, created_at, period_start_ms, status, provider, review, error. A review text that
// does not parse reads as none.
Result<ReviewRow> read_review_row(const sql::Stmt& row);
// The lessons of each text that parses, in order.
std::vector<std::string> review_lessons(const std::vector<std::string>& texts);
// The lessons of the 3 newest successful reviews of the 90 days before now_ms, newest review
// first, at most `max`, each on one line. Never fails: a failed read gives none, and a row without
// review text or with one that does not parse is skipped.
std::vector<std::string> recent_review_lessons(records::SharedDb& db, std::size_t max, std::int64_t now_ms);
// {"type":"array","description":...,"items":{"type":"string"}}
Json string_list_schema(std::string_view description);

// The 30 newest reviews, newest first.
Result<std::vector<ReviewRow>> list_reviews(records::SharedDb& db);
// The list's answer: compact, keys in field order, review as its object or null.
std::string review_rows_json(const std::vector<ReviewRow>& rows);

}  // namespace corvane::scorecard
