#include "engine/bridge/link_proofs.hpp"

#include <cstring>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace corvane::bridge {

namespace {

const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) throw std::runtime_error("SHA-256 is not available");
    return md;
}

struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

Key32 sha256_span(std::initializer_list<ByteView> parts) {
    thread_local MdCtx holder;
    EVP_MD_CTX* ctx = holder.ctx;
    Key32 out{};
    unsigned int len = 0;
    if (EVP_DigestInit_ex(ctx, sha256_md(), nullptr) != 1) throw std::runtime_error("SHA-256 init failed");
    for (ByteView p : parts)
        if (!p.empty()) EVP_DigestUpdate(ctx, p.data(), p.size());
    EVP_DigestFinal_ex(ctx, out.data(), &len);
    return out;
}

void put_be64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(v & 0xff);
        v >>= 8;
    }
}

std::uint64_t get_be64(const std::uint8_t* in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
    return v;
}

struct PkeyDel {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDel>;

EC_GROUP* p256_group() {
    static EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    return g;
}

// A public key object for the point X || Y, or null when the bytes are not a point of the curve.
PkeyPtr public_key_from_xy(ByteView xy) {
    if (xy.size() != kOpenerSize) return nullptr;
    std::uint8_t sec1[65];
    sec1[0] = 0x04;
    std::memcpy(sec1 + 1, xy.data(), 64);
    // oct2point refuses coordinates that do not satisfy the curve equation.
    EC_POINT* pt = EC_POINT_new(p256_group());
    bool on_curve = pt != nullptr && EC_POINT_oct2point(p256_group(), pt, sec1, sizeof sec1, nullptr) == 1 &&
                    EC_POINT_is_on_curve(p256_group(), pt, nullptr) == 1 &&
                    EC_POINT_is_at_infinity(p256_group(), pt) == 0;
    EC_POINT_free(pt);
    if (!on_curve) return nullptr;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, sec1, sizeof sec1);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return PkeyPtr(key);
}

bool read_public_xy(EVP_PKEY* key, std::array<std::uint8_t, 64>& out) {
    std::uint8_t buf[65];
    std::size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len) != 1) return false;
    if (len != 65 || buf[0] != 0x04) return false;
    std::memcpy(out.data(), buf + 1, 64);
    return true;
}

}  // namespace

Key32 sha256_parts(std::initializer_list<ByteView> parts) { return sha256_span(parts); }

Key32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts) {
    std::array<std::uint8_t, 64> block{};
    if (key.size() > block.size()) {
        Key32 k = sha256_span({key});
        std::memcpy(block.data(), k.data(), k.size());
    } else if (!key.empty()) {
        std::memcpy(block.data(), key.data(), key.size());
    }
    std::array<std::uint8_t, 64> ipad{}, opad{};
    for (std::size_t i = 0; i < 64; ++i) {
        ipad[i] = block[i] ^ 0x36;
        opad[i] = block[i] ^ 0x5c;
    }
    thread_local MdCtx holder;
    EVP_MD_CTX* ctx = holder.ctx;
    Key32 inner{};
    unsigned int len = 0;
    EVP_DigestInit_ex(ctx, sha256_md(), nullptr);
    EVP_DigestUpdate(ctx, ipad.data(), ipad.size());
    for (ByteView p : parts)
        if (!p.empty()) EVP_DigestUpdate(ctx, p.data(), p.size());
    EVP_DigestFinal_ex(ctx, inner.data(), &len);
    return sha256_span({ByteView(opad), ByteView(inner)});
}

bool constant_time_equal(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex_lower(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<Bytes> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nib(text[i]), lo = nib(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string hello_proof(std::string_view api_key, std::string_view login, std::string_view server,
                        std::string_view platform) {
    Key32 hello_key = sha256_span({as_bytes(api_key)});
    static constexpr std::uint8_t lf = '\n';
    ByteView nl(&lf, 1);
    Key32 mac = hmac_sha256(hello_key, {as_bytes(kHelloTag), nl, as_bytes(login), nl, as_bytes(server), nl,
                                        as_bytes(platform)});
    return hex_lower(mac);
}

SessionKeys derive_session_keys(const Key32& link_secret, ByteView opener) {
    Key32 ss = sha256_span({as_bytes(kOpenTag), ByteView(link_secret), opener});
    SessionKeys keys;
    std::uint8_t c = kCipherLabel, m = kMacLabel, s = kSessionLabel;
    keys.cipher_key = sha256_span({ByteView(ss), ByteView(&c, 1)});
    keys.mac_key = sha256_span({ByteView(ss), ByteView(&m, 1)});
    Key32 id = sha256_span({ByteView(ss), ByteView(&s, 1)});
    std::memcpy(keys.session_id.data(), id.data(), keys.session_id.size());
    return keys;
}

void frame_keystream(const SessionKeys& keys, std::uint8_t dir, std::uint64_t seq, std::span<std::uint8_t> data) {
    std::uint8_t seq_be[8];
    put_be64(seq_be, seq);
    for (std::size_t off = 0, i = 0; off < data.size(); off += 32, ++i) {
        std::uint8_t idx[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                               static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        Key32 block = sha256_span({ByteView(keys.cipher_key), ByteView(&dir, 1), ByteView(seq_be), ByteView(idx)});
        std::size_t n = std::min<std::size_t>(32, data.size() - off);
        for (std::size_t j = 0; j < n; ++j) data[off + j] ^= block[j];
    }
}

std::array<std::uint8_t, 16> frame_tag(const SessionKeys& keys, std::uint8_t dir, ByteView bytes) {
    Key32 mac = hmac_sha256(keys.mac_key, {ByteView(&dir, 1), bytes});
    std::array<std::uint8_t, 16> tag{};
    std::memcpy(tag.data(), mac.data(), tag.size());
    return tag;
}

Bytes seal_frame_dir(const SessionKeys& keys, std::uint8_t dir, std::uint64_t seq, ByteView payload) {
    Bytes out(16 + payload.size());
    std::memcpy(out.data(), keys.session_id.data(), 8);
    put_be64(out.data() + 8, seq);
    if (!payload.empty()) std::memcpy(out.data() + 16, payload.data(), payload.size());
    frame_keystream(keys, dir, seq, std::span<std::uint8_t>(out.data() + 16, payload.size()));
    auto tag = frame_tag(keys, dir, out);
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

Bytes seal_frame(const SessionKeys& keys, std::uint64_t seq, ByteView payload) {
    return seal_frame_dir(keys, kDirApp, seq, payload);
}

std::optional<OpenedFrame> open_frame_dir(const SessionKeys& keys, std::uint8_t dir, ByteView frame) {
    if (frame.size() < kFrameOverhead) return std::nullopt;
    if (std::memcmp(frame.data(), keys.session_id.data(), 8) != 0) return std::nullopt;
    std::size_t body = frame.size() - 16;
    auto tag = frame_tag(keys, dir, frame.first(body));
    if (CRYPTO_memcmp(tag.data(), frame.data() + body, 16) != 0) return std::nullopt;
    OpenedFrame out;
    out.seq = get_be64(frame.data() + 8);
    out.payload.assign(frame.begin() + 16, frame.begin() + static_cast<std::ptrdiff_t>(body));
    frame_keystream(keys, dir, out.seq, out.payload);
    return out;
}

std::optional<OpenedFrame> open_frame(const SessionKeys& keys, ByteView frame) {
    return open_frame_dir(keys, kDirEa, frame);
}

struct LinkKeyPair::Impl {
    PkeyPtr key;
};

LinkKeyPair::LinkKeyPair(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LinkKeyPair::~LinkKeyPair() = default;

std::shared_ptr<LinkKeyPair> LinkKeyPair::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) throw std::runtime_error("could not create the link key pair");
    auto impl = std::make_unique<Impl>();
    impl->key.reset(key);
    std::shared_ptr<LinkKeyPair> pair(new LinkKeyPair(std::move(impl)));
    if (!read_public_xy(key, pair->public_xy_)) throw std::runtime_error("could not read the link public key");
    return pair;
}

std::shared_ptr<LinkKeyPair> LinkKeyPair::from_private(const Key32& scalar) {
    EC_GROUP* group = p256_group();
    BIGNUM* priv = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
    EC_POINT* pub = EC_POINT_new(group);
    std::uint8_t sec1[65];
    bool ok = priv != nullptr && !BN_is_zero(priv) && BN_cmp(priv, EC_GROUP_get0_order(group)) < 0 &&
              EC_POINT_mul(group, pub, priv, nullptr, nullptr, nullptr) == 1 &&
              EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, sec1, sizeof sec1, nullptr) == 65;
    EVP_PKEY* key = nullptr;
    if (ok) {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, sec1, sizeof sec1);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
        if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
    }
    EC_POINT_free(pub);
    BN_clear_free(priv);
    if (key == nullptr) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->key.reset(key);
    std::shared_ptr<LinkKeyPair> pair(new LinkKeyPair(std::move(impl)));
    std::memcpy(pair->public_xy_.data(), sec1 + 1, 64);
    return pair;
}

std::optional<Key32> LinkKeyPair::agree(ByteView peer_xy) const {
    PkeyPtr peer = public_key_from_xy(peer_xy);
    if (!peer) return std::nullopt;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, impl_->key.get(), nullptr);
    std::optional<Key32> out;
    std::size_t len = 32;
    Key32 secret{};
    if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer_ex(ctx, peer.get(), 1) == 1 &&
        EVP_PKEY_derive(ctx, secret.data(), &len) == 1 && len == 32)
        out = secret;
    EVP_PKEY_CTX_free(ctx);
    OPENSSL_cleanse(secret.data(), secret.size());
    return out;
}

std::string utf8_lossy(ByteView b) {
    std::string out;
    out.reserve(b.size());
    static constexpr std::string_view repl = "\xEF\xBF\xBD";
    std::size_t i = 0, n = b.size();
    while (i < n) {
        std::uint8_t c = b[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t len = 0;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        if (len == 0) {
            out.append(repl);
            ++i;
            continue;
        }
        // Maximal subpart rule: consume the valid prefix of a broken sequence as one replacement.
        std::size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            std::uint8_t cc = b[i + j];
            std::uint8_t lo = 0x80, hi = 0xBF;
            if (j == 1) {
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            }
            if (cc < lo || cc > hi) break;
        }
        if (j == len) {
            out.append(reinterpret_cast<const char*>(b.data() + i), len);
            i += len;
        } else {
            out.append(repl);
            i += j;
        }
    }
    return out;
}

}  // namespace corvane::bridge
