#include "engine/bridge/link_proofs.hpp"

#include <gtest/gtest.h>

namespace corvane::bridge {
namespace {

// Known-answer vectors computed with an independent implementation (Python hashlib/hmac and
// the cryptography package); the key agreement pair is the first P-256 vector of NIST's ECC CDH
// primitive tests.
constexpr const char* kLinkPriv = "7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534";
constexpr const char* kLinkPub =
    "ead218590119e8876b29146ff89ca61770c4edbbf97d38ce385ed281d8a6b230"
    "28af61281fd35e2fa7002523acc85a429cb06ee6648325389f59edfce1405141";
constexpr const char* kOpener =
    "700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
    "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac";
constexpr const char* kSecret = "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b";
constexpr const char* kCipher = "c93e77775dae197820c6bfc57dbfaefcbeae8618516affb1dd5e684292a0bbae";
constexpr const char* kMac = "3bfab9d45688325e97afee2561d5df08e6ec239038a842e29f3c61ccf0c74ff6";
constexpr const char* kSid = "5381c8019c2f49f0";
constexpr const char* kEaFrameSeq0 =
    "5381c8019c2f49f00000000000000000e5523d817ec1eb03fba2d4c5dd780daebb5ad7fbc5a1adc499e5049287559d258a2f07"
    "fd9518a74a902ccba0f421c88e70eb823eabe2";
constexpr const char* kAppOkSeq0 = "5381c8019c2f49f000000000000000001f1a84a1c8f6fb4d33c1a527b989f744f266";
constexpr const char* kAppLineSeq7 =
    "5381c8019c2f49f00000000000000007130cdfaf5d47bb1fdaf09887e2482ab9f59649b515f949349e779b4a5197a203d580"
    "2b6c2a8af1d846894515e850b894fa06d25a0c60768cde13079d5530044f76b2ec22d33549964915";

Bytes hx(const char* s) { return *hex_decode(s); }
Key32 k32(const char* s) {
    Key32 k{};
    auto b = hx(s);
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

SessionKeys kat_keys() { return derive_session_keys(k32(kSecret), hx(kOpener)); }

TEST(LinkProofs, HmacMatchesRfc4231) {
    Key32 mac = hmac_sha256(as_bytes("Jefe"), {as_bytes("what do ya want "), as_bytes("for nothing?")});
    EXPECT_EQ(hex_lower(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(LinkProofs, HelloProofKnownAnswerAndKeyCase) {
    EXPECT_EQ(hello_proof("test-key-0123", "12345678", "Broker-Demo", "MT5"),
              "342ef2961ca2248c3db4bc7a02d76bf080622a6ec750391cf3e6d8c858f4ac1b");
    EXPECT_EQ(hello_proof("k", "1", "s", "MT4"), hello_proof("k", "1", "s", "MT4"));
    EXPECT_NE(hello_proof("K", "1", "s", "MT4"), hello_proof("k", "1", "s", "MT4"));
}

TEST(LinkProofs, KeyAgreementAndSessionKeysKnownAnswer) {
    auto pair = LinkKeyPair::from_private(k32(kLinkPriv));
    ASSERT_TRUE(pair);
    EXPECT_EQ(hex_lower(pair->public_xy()), kLinkPub);
    auto secret = pair->agree(hx(kOpener));
    ASSERT_TRUE(secret);
    EXPECT_EQ(hex_lower(*secret), kSecret);
    SessionKeys keys = kat_keys();
    EXPECT_EQ(hex_lower(keys.cipher_key), kCipher);
    EXPECT_EQ(hex_lower(keys.mac_key), kMac);
    EXPECT_EQ(hex_lower(keys.session_id), kSid);
}

TEST(LinkProofs, FramesKnownAnswer) {
    SessionKeys keys = kat_keys();
    EXPECT_EQ(hex_lower(seal_frame(keys, 0, as_bytes("ok"))), kAppOkSeq0);
    EXPECT_EQ(hex_lower(seal_frame(keys, 7, as_bytes("@19b2c3d4e5f001|BUY|EURUSD|0.1|200|400|7|qz-19b2c3d4e5f001"))),
              kAppLineSeq7);
    auto opened = open_frame(keys, hx(kEaFrameSeq0));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->seq, 0u);
    EXPECT_EQ(std::string(opened->payload.begin(), opened->payload.end()), "test-key-0123\n12345678\nMT5\n3.05\nEURUSD");
}

TEST(LinkProofs, FrameSizesAndKeystreamBlocks) {
    SessionKeys keys = kat_keys();
    EXPECT_EQ(seal_frame_dir(keys, kDirEa, 1, {}).size(), 32u);
    // A 33-byte payload needs a second block: its last byte differs from a one-block stream.
    Bytes zeros(33, 0);
    frame_keystream(keys, kDirEa, 1, zeros);
    Bytes first(32, 0);
    frame_keystream(keys, kDirEa, 1, first);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), zeros.begin()));
    for (std::size_t n : {0u, 1u, 32u, 33u, 1000u}) {
        Bytes payload(n, 0x5a);
        auto frame = seal_frame_dir(keys, kDirEa, 9, payload);
        EXPECT_EQ(frame.size(), n + 32);
        auto opened = open_frame(keys, frame);
        ASSERT_TRUE(opened) << n;
        EXPECT_EQ(opened->payload, payload);
        EXPECT_EQ(opened->seq, 9u);
    }
}

TEST(LinkProofs, EveryFlippedBitAndWrongDirectionIsRefused) {
    SessionKeys keys = kat_keys();
    Bytes frame = seal_frame_dir(keys, kDirEa, 3, as_bytes("N"));
    for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
        Bytes bad = frame;
        bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(open_frame(keys, bad)) << "bit " << bit;
    }
    EXPECT_FALSE(open_frame(keys, seal_frame(keys, 3, as_bytes("N"))));  // sealed by the app
    EXPECT_FALSE(open_frame(keys, Bytes(frame.begin(), frame.begin() + 31)));
}

TEST(LinkProofs, PointsOffTheCurveAndDistinctOpeners) {
    auto pair = LinkKeyPair::from_private(k32(kLinkPriv));
    Bytes off = hx(kOpener);
    off[63] ^= 1;
    EXPECT_FALSE(pair->agree(off));
    EXPECT_FALSE(pair->agree(Bytes(64, 0)));
    EXPECT_FALSE(pair->agree(Bytes(63, 1)));
    auto a = LinkKeyPair::generate(), b = LinkKeyPair::generate();
    Key32 secret = k32(kSecret);
    auto ka = derive_session_keys(secret, a->public_xy()), kb = derive_session_keys(secret, b->public_xy());
    EXPECT_NE(ka.session_id, kb.session_id);
    EXPECT_NE(ka.cipher_key, kb.cipher_key);
    // Both ends of a key agreement reach the same secret.
    EXPECT_EQ(a->agree(b->public_xy()), b->agree(a->public_xy()));
}

TEST(LinkProofs, LossyUtf8) {
    EXPECT_EQ(utf8_lossy(as_bytes("plain \xC3\xA9")), "plain \xC3\xA9");
    EXPECT_EQ(utf8_lossy(as_bytes("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy(as_bytes("\xE2\x82")), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy(as_bytes("\xED\xA0\x80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace corvane::bridge
