#include "platform/updater/updater.hpp"

#include <sodium.h>
#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::updater {
namespace {

Result<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return fail("it is not Base64");
    }
    out.resize(len);
    return out;
}

std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        out.push_back(trim_line(text.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

bool sodium_ready() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

bool offline() {
    const char* v = std::getenv("CORVANE_OFFLINE");
    return v && std::string_view(v) == "1";
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    if (body->size() + n > (1u << 20)) return 0;  // too large: the transfer fails
    body->append(data, n);
    return n;
}

}  // namespace

Result<PublicKey> read_public_key_line(std::string_view line) {
    auto bytes = from_base64(trim_line(line));
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("the update key is not a minisign public key");
    }
    PublicKey k;
    std::memcpy(k.id.data(), bytes->data() + 2, 8);
    std::memcpy(k.key.data(), bytes->data() + 10, 32);
    return k;
}

Result<PublicKey> read_public_key_config(std::string_view base64_file) {
    auto file = from_base64(trim_line(base64_file));
    if (!file) return fail("the update key is not a minisign public key");
    std::string text(file->begin(), file->end());
    auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) {
        return fail("the update key is not a minisign public key");
    }
    return read_public_key_line(lines[1]);
}

Result<std::string> verify_minisign(const PublicKey& key, std::string_view message, std::string_view signature_file) {
    if (!sodium_ready()) return fail("the crypto library could not start");
    auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: ")) {
        return fail("the signature file is not in the minisign form");
    }
    auto sig = from_base64(lines[1]);
    if (!sig || sig->size() != 74) return fail("the signature file is not in the minisign form");
    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool pure = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !pure) return fail("the signature uses an unknown algorithm");
    if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) return fail("the signature was made with another key");
    const std::uint8_t* signature = sig->data() + 10;
    int verified = -1;
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const std::uint8_t*>(message.data()),
                           message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature, reinterpret_cast<const std::uint8_t*>(message.data()),
                                               message.size(), key.key.data());
    }
    if (verified != 0) return fail("the signature does not match");
    std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
    auto global = from_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) return fail("the signature file is not in the minisign form");
    std::vector<std::uint8_t> signed_part(signature, signature + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()) != 0) {
        return fail("the trusted comment's signature does not match");
    }
    return std::string(trusted);
}

Result<Manifest> read_manifest(std::string_view text) {
    auto doc = parse_json(text);
    if (!doc || !doc->is_object()) return fail("the release manifest is not a JSON object");
    auto text_of = [&](const char* key) -> std::optional<std::string> {
        auto it = doc->find(key);
        if (it == doc->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text_of("version");
    if (!version) return fail("the release manifest has no version");
    Manifest m;
    m.version = *version;
    m.notes = text_of("notes").value_or("");
    m.pub_date = text_of("pub_date").value_or("");
    return m;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
    auto parts = [](std::string_view v) -> Result<std::vector<std::uint64_t>> {
        if (v.starts_with('v')) v.remove_prefix(1);
        if (auto dash = v.find_first_of("-+"); dash != std::string_view::npos) v = v.substr(0, dash);
        std::vector<std::uint64_t> out;
        while (true) {
            auto dot = v.find('.');
            std::string_view p = v.substr(0, dot);
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
            if (p.empty() || ec != std::errc() || end != p.data() + p.size()) {
                return fail("the release manifest's version is not a version number");
            }
            out.push_back(n);
            if (dot == std::string_view::npos) break;
            v.remove_prefix(dot + 1);
        }
        return out;
    };
    auto pa = parts(a);
    if (!pa) return std::unexpected(pa.error());
    auto pb = parts(b);
    if (!pb) return std::unexpected(pb.error());
    for (std::size_t i = 0; i < std::max(pa->size(), pb->size()); ++i) {
        std::uint64_t x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

CheckResult check_for_update(const UpdaterConfig& config, std::string_view current_version, const Fetch& fetch) {
    CheckResult r;
    if (config.endpoint.empty() || config.public_key.empty()) {
        r.kind = "check_failed";
        r.message = "updates are not configured for this build";
        return r;
    }
    auto key = read_public_key_config(config.public_key);
    if (!key) {
        r.kind = "verify_failed";
        r.message = key.error().message;
        return r;
    }
    auto manifest_text = fetch(config.endpoint);
    if (!manifest_text) {
        r.kind = "check_failed";
        r.message = manifest_text.error().message;
        return r;
    }
    auto signature = fetch(config.endpoint + ".minisig");
    if (!signature) {
        r.kind = "verify_failed";
        r.message = fmt::format("the release manifest's signature could not be fetched: {}", signature.error().message);
        return r;
    }
    // Nothing of the manifest is read before its signature verifies.
    if (auto ok = verify_minisign(*key, *manifest_text, *signature); !ok) {
        r.kind = "verify_failed";
        r.message = ok.error().message;
        return r;
    }
    auto manifest = read_manifest(*manifest_text);
    if (!manifest) {
        r.kind = "check_failed";
        r.message = manifest.error().message;
        return r;
    }
    r.version = manifest->version;
    auto cmp = compare_versions(manifest->version, current_version);
    if (!cmp) {
        r.kind = "check_failed";
        r.message = cmp.error().message;
        return r;
    }
    r.kind = *cmp > 0 ? "available" : "current";
    if (*cmp > 0 && !manifest->notes.empty()) r.notes = manifest->notes;
    return r;
}

Result<std::string> http_get(const std::string& url) {
    const bool loopback = url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/");
    if (!loopback && !url.starts_with("https://")) return fail("the update address must use https");
    if (!loopback && offline()) return fail("offline: no request leaves this computer");
    CURL* curl = curl_easy_init();
    if (!curl) return fail("the HTTP client could not start");
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return fail(fmt::format("the update server could not be reached: {}", curl_easy_strerror(rc)));
    if (status != 200) return fail(fmt::format("the update server answered {}", status));
    return body;
}

}  // namespace corvane::updater
