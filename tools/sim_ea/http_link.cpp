#include "tools/sim_ea/http_link.hpp"

#include <cstring>
#include <deque>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>

namespace corvane::sim_ea {

namespace {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(const Bytes& data) {
    Digest d{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
    return d;
}

Digest hmac(const std::uint8_t* key, std::size_t key_len, const Bytes& data) {
    Digest d{};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(key_len), data.data(), data.size(), d.data(), &len);
    return d;
}

void append(Bytes& out, const void* p, std::size_t n) {
    auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void append(Bytes& out, const std::string& s) { append(out, s.data(), s.size()); }

void append_be(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

std::optional<Bytes> unhex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    Bytes out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(s.c_str() + i, "%2x", &v) != 1) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

void keystream(const LinkKeys& k, std::uint8_t dir, std::uint64_t seq, std::uint8_t* data, std::size_t n) {
    for (std::size_t block = 0; block * 32 < n; ++block) {
        Bytes in;
        append(in, k.cipher.data(), 32);
        in.push_back(dir);
        append_be(in, seq, 8);
        append_be(in, block, 4);
        Digest ks = sha256(in);
        for (std::size_t j = block * 32; j < n && j < block * 32 + 32; ++j) data[j] ^= ks[j - block * 32];
    }
}

// A fresh ephemeral P-256 key: private handle plus X || Y.
struct Ephemeral {
    EVP_PKEY* key = nullptr;
    Bytes xy;
    ~Ephemeral() { EVP_PKEY_free(key); }
};

bool make_ephemeral(Ephemeral& e) {
    e.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!e.key) return false;
    std::uint8_t buf[65];
    std::size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(e.key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len) != 1 || len != 65)
        return false;
    e.xy.assign(buf + 1, buf + 65);
    return true;
}

std::optional<Digest> agree(const Ephemeral& e, const Bytes& peer_xy) {
    if (peer_xy.size() != 64) return std::nullopt;
    std::uint8_t sec1[65];
    sec1[0] = 4;
    std::memcpy(sec1 + 1, peer_xy.data(), 64);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, sec1, sizeof sec1);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* fctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* peer = nullptr;
    if (fctx && EVP_PKEY_fromdata_init(fctx) == 1) EVP_PKEY_fromdata(fctx, &peer, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(fctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    std::optional<Digest> out;
    if (peer) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, e.key, nullptr);
        Digest z{};
        std::size_t len = z.size();
        if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer_ex(ctx, peer, 1) == 1 &&
            EVP_PKEY_derive(ctx, z.data(), &len) == 1 && len == 32)
            out = z;
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(peer);
    }
    return out;
}

LinkError no_answer(const HttpReply& r) { return LinkError{r.status, r.status == 0 ? r.error : "HTTP " + std::to_string(r.status)}; }

}  // namespace

std::string link_hello_proof(const std::string& api_key, const std::string& login, const std::string& server,
                             const std::string& platform) {
    Digest hello_key = sha256(Bytes(api_key.begin(), api_key.end()));
    std::string msg = std::string(kLinkHelloTag) + "\n" + login + "\n" + server + "\n" + platform;
    Digest mac = hmac(hello_key.data(), hello_key.size(), Bytes(msg.begin(), msg.end()));
    return hex(mac.data(), mac.size());
}

LinkKeys link_session_keys(const std::array<std::uint8_t, 32>& secret, const Bytes& opener) {
    Bytes in;
    append(in, std::string(kLinkOpenTag));
    append(in, secret.data(), secret.size());
    append(in, opener.data(), opener.size());
    Digest ss = sha256(in);
    auto derive = [&](std::uint8_t label) {
        Bytes b(ss.begin(), ss.end());
        b.push_back(label);
        return sha256(b);
    };
    LinkKeys k;
    k.cipher = derive(kLabelCipher);
    k.mac = derive(kLabelMac);
    Digest id = derive(kLabelSession);
    std::memcpy(k.id.data(), id.data(), 8);
    return k;
}

Bytes link_seal(const LinkKeys& k, std::uint8_t dir, std::uint64_t seq, const std::string& payload) {
    Bytes frame;
    append(frame, k.id.data(), 8);
    append_be(frame, seq, 8);
    append(frame, payload);
    keystream(k, dir, seq, frame.data() + 16, payload.size());
    Bytes tagged;
    tagged.push_back(dir);
    tagged.insert(tagged.end(), frame.begin(), frame.end());
    Digest tag = hmac(k.mac.data(), k.mac.size(), tagged);
    append(frame, tag.data(), 16);
    return frame;
}

std::optional<std::pair<std::uint64_t, std::string>> link_open(const LinkKeys& k, std::uint8_t dir,
                                                               const std::string& frame) {
    if (frame.size() < 32 || std::memcmp(frame.data(), k.id.data(), 8) != 0) return std::nullopt;
    Bytes tagged;
    tagged.push_back(dir);
    append(tagged, frame.data(), frame.size() - 16);
    Digest tag = hmac(k.mac.data(), k.mac.size(), tagged);
    if (CRYPTO_memcmp(tag.data(), frame.data() + frame.size() - 16, 16) != 0) return std::nullopt;
    std::uint64_t seq = 0;
    for (int i = 8; i < 16; ++i) seq = (seq << 8) | static_cast<std::uint8_t>(frame[i]);
    std::string payload = frame.substr(16, frame.size() - 32);
    keystream(k, dir, seq, reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    return std::make_pair(seq, payload);
}

EaLink::EaLink(LinkConfig config) : config_(std::move(config)) {}
EaLink::~EaLink() = default;

std::expected<void, LinkError> EaLink::connect() {
    keys_.reset();
    std::string target = "/hello?login=" + url_encode(config_.login) + "&server=" + url_encode(config_.server) +
                         "&platform=" + url_encode(config_.platform) + "&chart=" + url_encode(config_.chart);
    if (config_.send_proof) {
        std::string platform = config_.platform == "MT5" || config_.platform == "mt5" ? "MT5" : "MT4";
        target += "&proof=" + link_hello_proof(config_.api_key, config_.login, config_.server, platform);
    }
    HttpReply hello = http_request(config_.base, "GET", target);
    if (hello.status != 200) return std::unexpected(no_answer(hello));
    auto link_pub = unhex(hello.body);
    if (!link_pub || link_pub->size() != 64) return std::unexpected(LinkError{200, "the hello answer carries no link key"});
    Ephemeral eph;
    if (!make_ephemeral(eph)) return std::unexpected(LinkError{0, "could not make a P-256 key"});
    auto secret = agree(eph, *link_pub);
    if (!secret) return std::unexpected(LinkError{200, "the link key is not a P-256 point"});
    LinkKeys keys = link_session_keys(*secret, eph.xy);
    std::string payload = config_.api_key + "\n" + config_.login + "\n" + config_.platform + "\n" + config_.version +
                          "\n" + config_.chart;
    Bytes frame = link_seal(keys, kDirFromEa, 0, payload);
    std::string body(eph.xy.begin(), eph.xy.end());
    body.append(frame.begin(), frame.end());
    HttpReply open = http_request(config_.base, "POST", "/open", body);
    if (open.status != 200) return std::unexpected(no_answer(open));
    auto ok = link_open(keys, kDirFromApp, open.body);
    if (!ok || ok->first != 0 || ok->second != "ok") return std::unexpected(LinkError{200, "the open answer does not open"});
    keys_ = keys;
    seq_ = 0;
    return {};
}

std::expected<std::string, LinkError> EaLink::exchange(const std::string& plaintext) {
    if (!keys_) return std::unexpected(LinkError{0, "no session"});
    std::uint64_t seq = ++seq_;
    Bytes frame = link_seal(*keys_, kDirFromEa, seq, plaintext);
    HttpReply r = http_request(config_.base, "POST", "/x", std::string(frame.begin(), frame.end()));
    if (r.status == 401) keys_.reset();  // the session is gone: hello and open again
    if (r.status != 200) return std::unexpected(no_answer(r));
    auto opened = link_open(*keys_, kDirFromApp, r.body);
    if (!opened || opened->first != seq) return std::unexpected(LinkError{200, "the exchange answer does not open"});
    return opened->second;
}

std::expected<std::string, LinkError> EaLink::poll() { return exchange("N"); }

std::expected<void, LinkError> EaLink::ack(const std::string& reply) {
    auto r = exchange("A" + reply);
    if (!r) return std::unexpected(r.error());
    return {};
}

void serve_link(EaLink& link, const ServeHooks& hooks, const std::atomic<bool>& stop) {
    auto note = [&](const std::string& s) {
        if (hooks.on_note) hooks.on_note(s);
    };
    auto nap = [&](std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(d, std::chrono::milliseconds(20)));
    };
    std::deque<std::string> undelivered;  // replies not yet accepted by the bridge
    while (!stop) {
        if (!link.connected()) {
            auto c = link.connect();
            if (!c) {
                note("connect failed: " + c.error().text);
                nap(hooks.poll_interval);
                continue;
            }
            if (hooks.on_connected) hooks.on_connected();
        }
        bool failed = false;
        while (!undelivered.empty() && !stop) {
            auto a = link.ack(undelivered.front());
            if (!a) {
                note("reply delivery failed: " + a.error().text);
                failed = true;
                break;
            }
            undelivered.pop_front();
        }
        if (failed) {
            nap(hooks.poll_interval);
            continue;
        }
        auto line = link.poll();
        if (!line) {
            note("poll failed: " + line.error().text);
            nap(hooks.poll_interval);
            continue;
        }
        if (line->empty()) {
            nap(hooks.poll_interval);
            continue;
        }
        Execution done = hooks.execute ? hooks.execute(*line) : Execution{};
        if (hooks.on_command) {
            auto bar = line->find('|');
            hooks.on_command(bar == std::string::npos ? *line : line->substr(bar + 1));
        }
        if (done.disconnect) {
            link.disconnect();
            continue;
        }
        if (done.delay_ms > 0) nap(std::chrono::milliseconds(done.delay_ms));
        for (auto& r : done.replies) undelivered.push_back(std::move(r));
    }
}

}  // namespace corvane::sim_ea
