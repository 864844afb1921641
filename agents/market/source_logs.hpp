#pragma once
// Data-source logs: what each background fetch of outside data (news feeds, the economic
// calendar, the market flows) did on its last runs, one record per source kept as JSON in
// `app_kv` under "dq.src.<source>".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

struct SourceLog {
    std::optional<std::int64_t> last_attempt_ms;
    std::optional<std::int64_t> last_ok_ms;
    std::optional<std::string> last_error;
    std::optional<std::int64_t> last_error_ms;
    std::optional<std::uint64_t> items;
    std::vector<std::string> partial;

    bool operator==(const SourceLog&) const = default;
};

struct SourceFetched {
    std::uint64_t items = 0;
    std::vector<std::string> partial;
};
struct SourceFailed {
    std::string message;
};
using SourceOutcome = std::variant<SourceFetched, SourceFailed>;

std::string source_log_key(std::string_view source);
// Compact JSON, keys in field order, absent fields as null.
std::string source_log_json(const SourceLog& log);
// Nothing when the text is not a readable log.
std::optional<SourceLog> parse_source_log(std::string_view text);

// The caller holds the lock. No row or an unreadable value: the empty log.
Result<SourceLog> source_log_read(sql::Db& db, std::string_view source);
// Read-modify-write under the lock; every failure is swallowed.
void source_log_record(records::SharedDb& db, std::string_view source, const SourceOutcome& outcome,
                       std::int64_t now_ms);

// White space runs become one blank, none at the ends; more than 300 characters are cut to 300
// and "…".
std::string clean_source_text(std::string_view text);

}  // namespace corvane::market
