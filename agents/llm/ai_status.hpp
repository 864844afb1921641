#pragma once
// The AI status: when a provider last answered and what the last provider failure was, kept as
// JSON in the records database (app_kv "ai_status"); and note_ai_call, which keeps it current after
// every request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/llm/errors.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::llm {

struct AiFailure {
    FailureKind kind = FailureKind::Other;
    std::int64_t at_ms = 0;
    std::string provider;
    std::string message;  // at most 300 characters
    bool operator==(const AiFailure&) const = default;
};

struct AiStatus {
    std::optional<std::int64_t> last_ok_ms;
    std::optional<AiFailure> last_failure;
    bool operator==(const AiStatus&) const = default;
};

// {"last_ok_ms":…|null,"last_failure":{"kind","at_ms","provider","message"}|null}
std::string ai_status_to_json(const AiStatus& status);
// The object form (any member order, unknown members skipped, a repeated member refused) or the
// two-element array form; none for anything else.
std::optional<AiStatus> ai_status_from_json(std::string_view text);

// Never fails: a missing row, a database error or unreadable JSON give the empty status.
AiStatus ai_status_load(records::SharedDb& db);
// False when the write failed (the previous record stays).
bool ai_status_save(records::SharedDb& db, const AiStatus& status);

// Records one request's outcome. With a failure: the failure (message cut to 300 characters) at
// now_ms. Without: the success at now_ms, unless the last success is under a minute old and not
// older than the last failure. After an answered request of the settings' own provider (own_provider
// equal to provider), the readiness check "ai" is remembered as passed. One lock around the read-modify-
// write, so two outcomes finishing together are both kept; a failed save is logged at debug level.
void note_ai_call(records::SharedDb& db, std::string_view provider, const std::optional<FailureKind>& failure_kind,
                  std::string_view failure_message, bool answered, std::string_view own_provider,
                  std::int64_t now_ms);

}  // namespace corvane::llm
