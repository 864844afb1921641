#pragma once
// Codes a failed statement carries in its Error (beside SQLite's message).
#include <string_view>

namespace corvane::sql {

// A step that broke a UNIQUE constraint (SQLite's extended result code).
inline constexpr std::string_view kConstraintUnique = "SQLITE_CONSTRAINT_UNIQUE";

}  // namespace corvane::sql
