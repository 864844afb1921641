#pragma once
// The earnings source's stored status ("earn.status" in app_kv) and one company's coverage row of
// the earnings provider, as the views and the data-health rows read them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::earnings {

// "not_configured", "ok", "invalid_key", "not_in_plan", "rate_limited", "unavailable".
bool is_earn_readiness(std::string_view word);
// "current", "partial", "stale", "unavailable", "unsupported", "not_configured".
bool is_coverage_state(std::string_view word);

struct EarnState {
    std::optional<std::string> readiness;
    std::optional<std::int64_t> readiness_ms;
    std::optional<std::string> detail;
    std::optional<std::int64_t> last_pass_ms;
    bool operator==(const EarnState&) const = default;
};
// The stored text: members in any order, others ignored; a repeated member, a wrong type or an
// unknown readiness word makes the text unreadable.
Result<EarnState> read_earn_state(std::string_view text);
// Takes the records-database lock itself. Never fails: a read error, no value or an unreadable
// text give the record with every member absent.
EarnState load_earn_status(records::SharedDb& db);

struct CoverageRow {
    std::int64_t instrument_id = 0;
    std::string source;
    std::optional<std::string> window_from;  // "YYYY-MM-DD" when stored as exactly that
    std::optional<std::string> window_to;
    std::string state;
    std::int64_t last_attempt_ms = 0;
    std::optional<std::int64_t> last_verified_ms;
    std::string detail;
};
// The instrument's "finnhub" coverage row, or none; runs under the caller's lock. A stored source
// or state outside its words fails "unknown Source value: {}" / "unknown CoverageState value: {}".
Result<std::optional<CoverageRow>> load_earn_coverage(sql::Db& db, std::int64_t instrument_id);

}  // namespace corvane::earnings
