#include "platform/updater/updater.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::updater {
namespace {

std::string b64(const std::vector<std::uint8_t>& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A signing key made at test time, writing the minisign file forms.
struct Signer {
    Signer() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    std::string public_key_file() const {
        std::vector<std::uint8_t> bytes = {'E', 'd'};
        bytes.insert(bytes.end(), id, id + 8);
        bytes.insert(bytes.end(), pk, pk + 32);
        return "untrusted comment: minisign public key\n" + b64(bytes) + "\n";
    }
    std::string config_key() const {
        std::string file = public_key_file();
        return b64(std::vector<std::uint8_t>(file.begin(), file.end()));
    }
    std::string sign(std::string_view message, bool prehashed = true, std::string trusted = "timestamp:1 file:latest.json") const {
        std::uint8_t sig[crypto_sign_BYTES];
        if (prehashed) {
            std::uint8_t hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(),
                               nullptr, 0);
            crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), sk);
        }
        std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
        line.insert(line.end(), id, id + 8);
        line.insert(line.end(), sig, sig + sizeof sig);
        std::vector<std::uint8_t> global_msg(sig, sig + sizeof sig);
        global_msg.insert(global_msg.end(), trusted.begin(), trusted.end());
        std::uint8_t global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, global_msg.data(), global_msg.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + trusted +
               "\n" + b64(std::vector<std::uint8_t>(global, global + sizeof global)) + "\n";
    }
    std::uint8_t pk[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t sk[crypto_sign_SECRETKEYBYTES];
    std::uint8_t id[8];
};

// A loopback server answering GET by path from a table (404 otherwise), one request per connection.
class ManifestServer {
public:
    explicit ManifestServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ManifestServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

private:
    void serve() {
        for (;;) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            ++requests_;
            std::string req;
            char buf[4096];
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, static_cast<std::size_t>(n));
            }
            auto sp1 = req.find(' ');
            std::string path = req.substr(sp1 + 1, req.find(' ', sp1 + 1) - sp1 - 1);
            auto it = files_.find(path);
            std::string body = it == files_.end() ? "not found" : it->second;
            std::string head = std::string(it == files_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string out = head + body;
            (void)!::write(c, out.data(), out.size());
            ::close(c);
        }
    }
    std::map<std::string, std::string> files_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

const std::string kManifest = R"({"version":"0.5.80","notes":"Faster start","pub_date":"2026-12-01T00:00:00Z"})";

TEST(Updater, ManifestIsUsedOnlyAfterItsSignatureVerifies) {
    Signer signer, stranger;
    struct Case {
        std::string name;
        std::string manifest;
        std::string signature;
        std::string current;
        std::string kind;
        std::optional<std::string> version;
    };
    std::string tampered = kManifest;
    tampered.replace(tampered.find("0.5.80"), 6, "9.9.99");
    std::string bad_trusted = signer.sign(kManifest);
    bad_trusted.replace(bad_trusted.find("timestamp:1"), 11, "timestamp:2");
    const Case cases[] = {
        {"newer", kManifest, signer.sign(kManifest), "0.5.76", "available", "0.5.80"},
        {"same", kManifest, signer.sign(kManifest), "0.5.80", "current", "0.5.80"},
        {"older than this build", kManifest, signer.sign(kManifest), "0.5.100", "current", "0.5.80"},
        {"pure Ed25519 signature", kManifest, signer.sign(kManifest, false), "0.5.76", "available", "0.5.80"},
        {"manifest changed after signing", tampered, signer.sign(kManifest), "0.5.76", "verify_failed", std::nullopt},
        {"another key", kManifest, stranger.sign(kManifest), "0.5.76", "verify_failed", std::nullopt},
        {"trusted comment changed", kManifest, bad_trusted, "0.5.76", "verify_failed", std::nullopt},
        {"no signature", kManifest, "", "0.5.76", "verify_failed", std::nullopt},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> files = {{"/downloads/latest.json", c.manifest}};
        if (!c.signature.empty()) files["/downloads/latest.json.minisig"] = c.signature;
        ManifestServer server(files);
        UpdaterConfig config{server.url("/downloads/latest.json"), signer.config_key()};
        CheckResult r = check_for_update(config, c.current, http_get);
        EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.message.value_or("");
        EXPECT_EQ(r.version, c.version) << c.name;
        if (c.kind == "available") {
            EXPECT_EQ(r.notes, "Faster start");
        }
    }
}

TEST(Updater, KeyFormsAndVersionOrder) {
    Signer signer;
    EXPECT_EQ(signer.config_key().size() % 4, 0u);
    auto key = read_public_key_config(signer.config_key());
    ASSERT_TRUE(key);
    EXPECT_EQ(0, std::memcmp(key->key.data(), signer.pk, 32));
    EXPECT_FALSE(read_public_key_config("bm90IGEga2V5"));  // "not a key"
    EXPECT_EQ(*compare_versions("0.5.100", "0.5.76"), 1);
    EXPECT_EQ(*compare_versions("v1.2", "1.2.0-beta"), 0);
    EXPECT_FALSE(compare_versions("1.x", "1.0"));
}

TEST(Updater, OnlyHttpsLeavesTheComputerAndNotWhenOffline) {
    ::setenv("CORVANE_OFFLINE", "1", 1);
    EXPECT_EQ(http_get("https://updates.example/downloads/latest.json").error().message,
              "offline: no request leaves this computer");
    EXPECT_EQ(http_get("http://updates.example/downloads/latest.json").error().message,
              "the update address must use https");
    CheckResult unconfigured = check_for_update(UpdaterConfig{}, "0.5.76", http_get);
    EXPECT_EQ(unconfigured.kind, "check_failed");
    EXPECT_EQ(unconfigured.message, "updates are not configured for this build");
    // The loopback manifest server still answers offline.
    ManifestServer server(std::map<std::string, std::string>{{"/x", "ok"}});
    EXPECT_EQ(*http_get(server.url("/x")), "ok");
}

}  // namespace
}  // namespace corvane::updater
