#pragma once
// The three constructions that protect the Expert Advisor link over plain loopback HTTP:
//   - the hello proof: the EA shows it holds the bridge key without sending it;
//   - the session keys, derived from the link secret (P-256 key agreement) and the EA's opener;
//   - the sealed frame: session id, sequence number, enciphered payload and a truncated tag.
//
// Protocol constants (both ends hold the same values):
//   hello tag        "CVB-HELLO"          (9 ASCII characters)
//   open tag         "CVBO"               (4 ASCII characters)
//   key labels       cipher 0x63 'c', MAC 0x6D 'm', session id 0x73 's'
//   direction bytes  EA -> app 0x45 'E', app -> EA 0x41 'A'
//   link public key  the GET /hello 200 body: 128 lower-case hex digits of X || Y (P-256, big-endian)
//
// Frame: session_id(8) | seq (u64 big-endian) | ciphertext(n) | tag(16)
//   tag       = HMAC-SHA256(mac_key, dir | first 16+n bytes)[0..16]
//   keystream = block i = SHA-256(cipher_key | dir | seq(8 BE) | i(4 BE)); byte j ^= block[j/32][j%32]
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bridge {

using Bytes = std::vector<std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;
using SessionId = std::array<std::uint8_t, 8>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::string_view kHelloTag = "CVB-HELLO";
inline constexpr std::string_view kOpenTag = "CVBO";
inline constexpr std::uint8_t kCipherLabel = 0x63;
inline constexpr std::uint8_t kMacLabel = 0x6D;
inline constexpr std::uint8_t kSessionLabel = 0x73;
inline constexpr std::uint8_t kDirEa = 0x45;
inline constexpr std::uint8_t kDirApp = 0x41;
inline constexpr std::size_t kOpenerSize = 64;
inline constexpr std::size_t kFrameOverhead = 32;

inline ByteView as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// SHA-256 of the concatenation of the parts.
Key32 sha256_parts(std::initializer_list<ByteView> parts);
// HMAC-SHA256 over the concatenation of the parts; keys longer than 64 bytes are hashed first.
Key32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts);
// Equal length and equal bytes, compared over the whole length without an early exit.
bool constant_time_equal(ByteView a, ByteView b);

std::string hex_lower(ByteView bytes);
// Lower- or upper-case hex of even length; nothing for anything else.
std::optional<Bytes> hex_decode(std::string_view text);

// 64 lower-case hex characters: HMAC-SHA256(SHA-256(api_key), tag \n login \n server \n platform).
std::string hello_proof(std::string_view api_key, std::string_view login, std::string_view server,
                        std::string_view platform);

struct SessionKeys {
    Key32 cipher_key{};
    Key32 mac_key{};
    SessionId session_id{};
};

SessionKeys derive_session_keys(const Key32& link_secret, ByteView opener);

// In-place keystream for one direction and sequence number (enciphering == deciphering).
void frame_keystream(const SessionKeys& keys, std::uint8_t dir, std::uint64_t seq, std::span<std::uint8_t> data);
std::array<std::uint8_t, 16> frame_tag(const SessionKeys& keys, std::uint8_t dir, ByteView bytes);

// Seal with a direction byte; seal_frame uses the application's.
Bytes seal_frame_dir(const SessionKeys& keys, std::uint8_t dir, std::uint64_t seq, ByteView payload);
Bytes seal_frame(const SessionKeys& keys, std::uint64_t seq, ByteView payload);

struct OpenedFrame {
    std::uint64_t seq = 0;
    Bytes payload;
};
// Opens a frame sent in the given direction; open_frame expects the EA's.
std::optional<OpenedFrame> open_frame_dir(const SessionKeys& keys, std::uint8_t dir, ByteView frame);
std::optional<OpenedFrame> open_frame(const SessionKeys& keys, ByteView frame);

// The application's long-term P-256 key-agreement key pair. The private half never leaves it.
class LinkKeyPair {
public:
    ~LinkKeyPair();
    LinkKeyPair(const LinkKeyPair&) = delete;
    LinkKeyPair& operator=(const LinkKeyPair&) = delete;

    // A fresh pair from the operating system's entropy.
    static std::shared_ptr<LinkKeyPair> generate();
    // From a 32-byte private scalar (known-answer tests); nothing when it is not a valid scalar.
    static std::shared_ptr<LinkKeyPair> from_private(const Key32& scalar);

    // X || Y, 32 bytes each, big-endian.
    const std::array<std::uint8_t, 64>& public_xy() const { return public_xy_; }
    // The x-coordinate of the ECDH product with the peer's point X || Y; nothing when the 64 bytes
    // are not a point on the curve.
    std::optional<Key32> agree(ByteView peer_xy) const;

private:
    struct Impl;
    explicit LinkKeyPair(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::array<std::uint8_t, 64> public_xy_{};
};

// UTF-8 text with invalid sequences replaced by U+FFFD.
std::string utf8_lossy(ByteView bytes);

}  // namespace corvane::bridge
