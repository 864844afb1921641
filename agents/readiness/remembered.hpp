#pragma once
// The remembered successes of the readiness checks: app_kv "readiness_ok.{capability}" holding
// {"at_ms":…} or {"at_ms":…,"login":…}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::records {
class SharedDb;
}

namespace corvane::readiness {

struct RememberedSuccess {
    std::int64_t at_ms = 0;
    std::optional<std::string> login;
};

// The stored success of a capability ("metatrader", "history", "research", "ai", "phone"); none
// when the key is missing or its value is not an object with an integer at_ms.
std::optional<RememberedSuccess> remembered_success(records::SharedDb& db, std::string_view capability);

// Remembers a success at at_ms: nothing is written when the stored one is of the same login (or
// both have none) and 0 to 59,999 ms old. Failures are ignored.
void stamp_readiness_ok(records::SharedDb& db, std::string_view capability, const std::optional<std::string>& login,
                        std::int64_t at_ms);

}  // namespace corvane::readiness
