#pragma once
// The approach check before an order: whether the approach the trader picked (a saved strategy
// reference, a quick plan, no planned strategy, or nothing) can still be used for this symbol and
// side, and the short token that fingerprints it. The preview hands the token to the order form;
// the order command computes it again and refuses an order whose token changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::strategies {

enum class ApproachKind { Skip = 0, Reference = 1, Plan = 2, NonePlanned = 3 };

inline constexpr std::string_view kApproachStale = "APPROACH_STALE";

// "BUY" or "SELL" from the text trimmed and with ASCII letters upper-cased; nothing otherwise.
std::optional<std::string> parse_side(std::string_view side);

// The first 32 hex digits of SHA-256("approach-v1|{identity}|{SYMBOL}|{side word or ?}").
std::string approach_token_of(std::string_view identity, std::string_view symbol, std::string_view side);

// What the check of a strategy reference reads of its strat_refs row.
struct StratRefKey {
    std::int64_t id = 0;
    std::string kind;  // "rule", "playbook", "plan" or "system"
    std::string source_id;
    std::string version_id;
    std::string snapshot_hash;
};
// Nothing when the reference can still be used for a new order; else the APPROACH_STALE sentence
// (its rule or playbook version is gone or reads differently, its plan is gone, its code desk is
// unknown) or a database error's text.
std::optional<Error> check_ref_still_valid(sql::Db& db, const StratRefKey& ref);

// The token for the approach (nothing for skip), or the refusal sentence (code APPROACH_STALE) or
// a database error's text. Reads only; runs on the caller's locked records connection.
Result<std::optional<std::string>> approach_token(sql::Db& db, ApproachKind kind, std::optional<std::int64_t> id,
                                                  std::string_view symbol, std::string_view side);

// The approaches the order form offers, as JSON text {"playbooks":[...],"rules":[...],"saved":[...]}:
// the current version of each playbook that is not archived, the highest version of each rule, and
// the saved strategies (not archived) that point to a playbook or rule reference.
Result<std::string> approach_options(sql::Db& db);

// "APPROACH_STALE: the approach, symbol or side changed since the preview; check the order again"
Error approach_changed_error();

}  // namespace corvane::strategies
