#pragma once
// The Terms of Use and Risk Disclosure built into the application: its version, its text, the
// status the UI shows, the gate of trading actions and the acceptance log.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::terms {

// The version of the text below; both change together.
inline constexpr std::string_view kTermsVersion = "2026-11-11";

// The whole document (UTF-8 Markdown).
std::string_view terms_text();

// SHA-256 of the document as 64 lower-case hexadecimal digits.
std::string terms_sha256_hex();

// The terms status as compact JSON text, keys in this order: version, text, accepted,
// accepted_version, accepted_at_ms.
std::string terms_status_json(std::string_view accepted_version, std::int64_t accepted_at_ms);

// Passes only when accepted_version is the current version, byte for byte.
Status require_terms_accepted(std::string_view accepted_version);

// The sentence of accept_terms for a version other than the current one.
std::string stale_version_sentence();

// "{rfc3339 UTC, +00:00} accepted terms version {v} sha256 {hex} app {app version}\n"
std::string acceptance_line(std::int64_t now_ms, std::string_view app_version);

// Appends the acceptance line to "terms-acceptances.log" in data_dir (created when missing), then
// restricts the file to its owner (0600). The error is "{strerror} (os error {errno})".
Status append_acceptance(const std::filesystem::path& data_dir, std::int64_t now_ms, std::string_view app_version);

inline constexpr std::string_view kAcceptanceLogName = "terms-acceptances.log";

}  // namespace corvane::terms
