#pragma once
// The updater, check-only on this system: it fetches the release manifest from its one endpoint,
// and uses it only after the manifest's minisign signature verifies against the configured public
// key; then it compares the manifest's version with this build's. Nothing is downloaded or
// installed.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::updater {

// A minisign public key: its 8-byte id and the Ed25519 key.
struct PublicKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// The key line of a minisign public-key file (Base64 of "Ed", id, key).
Result<PublicKey> read_public_key_line(std::string_view line);
// The configured form: Base64 of the whole two-line public-key file (comment line, key line).
Result<PublicKey> read_public_key_config(std::string_view base64_file);

// Verifies a minisign signature file (untrusted comment, signature line, trusted comment, global
// signature) over message: the key id must match, the signature ("Ed" over the message, or "ED"
// over its BLAKE2b-512 hash) and the global signature over signature and trusted comment must
// verify. Returns the trusted comment.
Result<std::string> verify_minisign(const PublicKey& key, std::string_view message, std::string_view signature_file);

// The release manifest: {"version", "notes"?, "pub_date"?, "platforms"?}.
struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
};
Result<Manifest> read_manifest(std::string_view text);

// Compares dotted numeric versions ("0.5.76" < "0.5.100"; a leading "v" and a "-suffix" are
// ignored; a missing part counts as 0). Fails for a version that is not of that form.
Result<int> compare_versions(std::string_view a, std::string_view b);

struct UpdaterConfig {
    std::string endpoint;    // https://…/downloads/latest.json
    std::string public_key;  // Base64 of the minisign public-key file
};

// The outcome words of the update record: "current", "available", "check_failed", "verify_failed".
struct CheckResult {
    std::string kind;
    std::optional<std::string> version;  // the manifest's version, once read
    std::optional<std::string> message;  // why the check failed
    std::optional<std::string> notes;
};

// Fetches one address; the body or the failure's sentence.
using Fetch = std::function<Result<std::string>(const std::string& url)>;

// The manifest from the endpoint and its signature from the endpoint with ".minisig" appended.
CheckResult check_for_update(const UpdaterConfig& config, std::string_view current_version, const Fetch& fetch);

// A GET through libcurl: https only, or http to 127.0.0.1 (loopback test servers); no redirects;
// bodies up to 1 MiB. With CORVANE_OFFLINE=1 only loopback addresses are fetched.
Result<std::string> http_get(const std::string& url);

}  // namespace corvane::updater
