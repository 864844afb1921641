// What the Expert Advisor sends over its protected link: hex texts, its public point, its opener
// and its sealed frames. Rules: hex reads back to the same text; a point off the curve is refused
// without a crash; a frame opens only when it was sealed with the session's keys and direction, and
// then to the payload and sequence number it was sealed with; a frame with one byte changed is
// refused; lossy UTF-8 is always valid UTF-8.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/text/text.hpp"
#include "engine/bridge/link_proofs.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using namespace corvane::bridge;
using corvane::fuzz::require;

const LinkKeyPair& app_keys() {
    static const auto pair = [] {
        Key32 scalar{};
        scalar.fill(0x5A);
        return LinkKeyPair::from_private(scalar);
    }();
    return *pair;
}

}  // namespace

void fuzz_one(std::string_view data) {
    const ByteView bytes = as_bytes(data);

    if (auto decoded = hex_decode(data)) {
        std::string lower(data);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        require(hex_lower(*decoded) == lower, "hex reads back to the same text");
        if (decoded->size() == 64) (void)app_keys().agree(*decoded);
    }
    // The key agreement is the costly step (the application's pair is made in every run): only an
    // input of exactly one point's size is tried as a point.
    if (bytes.size() == 64) (void)app_keys().agree(bytes);

    require(corvane::text::is_valid_utf8(utf8_lossy(bytes)), "lossy UTF-8 is valid UTF-8");

    // The session from a fixed secret and the input's first bytes as the opener.
    Key32 secret{};
    secret.fill(0x17);
    const SessionKeys keys = derive_session_keys(secret, bytes.first(std::min<std::size_t>(bytes.size(), kOpenerSize)));
    (void)open_frame(keys, bytes);

    const std::uint64_t seq = data.size() * 0x9E3779B97F4A7C15ull;
    Bytes sealed = seal_frame_dir(keys, kDirEa, seq, bytes);
    require(sealed.size() == bytes.size() + kFrameOverhead, "a frame adds its fixed overhead");
    auto opened = open_frame(keys, sealed);
    require(opened && opened->seq == seq && std::equal(opened->payload.begin(), opened->payload.end(), bytes.begin(),
                                                         bytes.end()),
            "a sealed frame opens to its payload and sequence number");
    require(!open_frame_dir(keys, kDirApp, sealed), "a frame opens only in its own direction");
    sealed[data.size() % sealed.size()] ^= 0x01;
    require(!open_frame(keys, sealed), "a changed frame is refused");
}
