#include "platform/net/url.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace corvane::net {
namespace {

// Addresses a browser reads in surprising ways; each is compared with Node's URL below.
const std::vector<std::pair<std::string, std::string>> kInputs = {
    {"http://example.com", ""},
    {"HTTPS://EXAMPLE.COM:443/a/../b/./c?x=1#frag", ""},
    {"  http://example.com/  ", ""},
    {"http://exa\tmple.com/pa\nth", ""},
    {"http://0x7f.1/", ""},
    {"http://127.1/", ""},
    {"http://2130706433/", ""},
    {"http://0177.0.0.1/", ""},
    {"http://0x7f000001/", ""},
    {"http://127.0.0.1./", ""},
    {"http://1.2.3.4.5/", ""},
    {"http://256.1.1.1/", ""},
    {"http://1.2.3.256/", ""},
    {"http://1.2.65536/", ""},
    {"http://0x100000000/", ""},
    {"http://09.1.1.1/", ""},
    {"http://1.2.3.09x/", ""},
    {"http://foo.09/", ""},
    {"http://foo.0x/", ""},
    {"http://[::1]/", ""},
    {"http://[::ffff:10.0.0.1]:8080/", ""},
    {"http://[0:0:0:0:0:ffff:7f00:1]/", ""},
    {"http://[1:0:0:2:0:0:0:3]/", ""},
    {"http://[1::2::3]/", ""},
    {"http://[::1/", ""},
    {"http://[fe80::1%25eth0]/", ""},
    {"http://[64:ff9b::10.1.2.3]/", ""},
    {"http://[::127.0.0.1]/", ""},
    {"http://user:pass@example.com/", ""},
    {"http://user@example.com/", ""},
    {"http://@example.com/", ""},
    {"http://a@b@c/", ""},
    {"http://us er:p@ss@host/", ""},
    {"http://example.com:65535/", ""},
    {"http://example.com:65536/", ""},
    {"http://example.com:80/", ""},
    {"http://example.com:/", ""},
    {"http://example.com:8x/", ""},
    {"https://example.com:0443/", ""},
    {"http:example.com/x", ""},
    {"http:/example.com/x", ""},
    {"http:\\\\example.com\\a\\b", ""},
    {"http://EXAMPLE.com./", ""},
    {"http://exa%41mple.com/", ""},
    {"http://%30x7f.1/", ""},
    {"http://ex%00ample.com/", ""},
    {"http://a..b/", ""},
    {"http://a b/", ""},
    {"http://a<b/", ""},
    {"http://a%b/", ""},
    {"http://münchen.de/", ""},
    {"http://MÜNCHEN.de/", ""},
    {"http://xn--mnchen-3ya.de/", ""},
    {"http://xn--a.com/", ""},
    {"http://faß.de/", ""},
    {"http://ﬁ.com/", ""},
    {"http://１２７.０.０.１/", ""},
    {"http://example。com/", ""},
    {"http://\xE2\x80\x8D.com/", ""},
    {"http://a_b.example/", ""},
    {"http://-a.example/", ""},
    {"http://h/^a{}`|\"<>\\b", ""},
    {"http://h/?a^`{}'\" <>", ""},
    {"http://h/#^ `\"<>", ""},
    {"http://h/%2e%2E/a/.%2e/b/%2e", ""},
    {"http://h/a/b/..", ""},
    {"http://h/é?é#é", ""},
    {"http://h", ""},
    {"http://", ""},
    {"http:///x", ""},
    {"ftp://example.com/", ""},
    {"mailto:a@example.com", ""},
    {"javascript:alert(1)", ""},
    {"example.com", ""},
    {"//example.com/x", ""},
    {"", ""},
    // Relative addresses against a base, as in redirects.
    {"/other?q=1", "https://example.com/a/b?c=d#e"},
    {"other", "https://example.com/a/b?c=d"},
    {"../up", "https://example.com/a/b/c"},
    {"?only=query", "https://example.com/a/b?c=d"},
    {"#frag", "https://example.com/a/b?c=d"},
    {"", "https://example.com/a/b?c=d#e"},
    {"//127.0.0.1:8080/x", "https://example.com/a"},
    {"\\\\evil.example\\x", "https://example.com/a"},
    {"https:relative", "https://example.com/a/b"},
    {"http:relative", "https://example.com/a/b"},
    {"http://[::ffff:7f00:1]/", "https://example.com/"},
};

std::string ours(const std::string& input, const std::string& base) {
    std::optional<Url> b;
    if (!base.empty()) {
        auto pb = parse_url(base);
        if (!pb) return "base fails";
        b = *pb;
    }
    auto u = parse_url(input, b ? &*b : nullptr);
    if (!u) return "failure";
    return u->href();
}

TEST(Url, ReadsAsNodeDoes) {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    nlohmann::json cases = nlohmann::json::array();
    for (const auto& [input, base] : kInputs) cases.push_back({input, base});
    auto dir = std::filesystem::temp_directory_path() / ("url_diff_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "cases.json") << cases.dump();
    std::ofstream(dir / "run.js") << R"(
const cases = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = cases.map(([input, base]) => {
  try {
    const u = base ? new URL(input, base) : new URL(input);
    if (!['http:', 'https:', 'ws:', 'wss:', 'ftp:'].includes(u.protocol)) return 'opaque';
    return u.href;
  } catch (e) { return 'failure'; }
});
process.stdout.write(JSON.stringify(out));
)";
    std::string cmd = "node " + (dir / "run.js").string() + " " + (dir / "cases.json").string();
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    ::pclose(p);
    std::filesystem::remove_all(dir);
    auto node = nlohmann::json::parse(text);
    ASSERT_EQ(node.size(), kInputs.size());
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        std::string expected = node[i].get<std::string>();
        std::string got = ours(kInputs[i].first, kInputs[i].second);
        if (expected == "opaque") {
            auto u = parse_url(kInputs[i].first);
            EXPECT_TRUE(u && !u->special()) << kInputs[i].first;
            continue;
        }
        EXPECT_EQ(got, expected) << "input: " << kInputs[i].first << " base: " << kInputs[i].second;
    }
}

TEST(Url, PartsOfAnAddress) {
    auto u = parse_url("https://User:Pw@[::FFFF:10.0.0.1]:8443/p?q#f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->username, "User");
    EXPECT_EQ(u->password, "Pw");
    EXPECT_EQ(u->host_kind, HostKind::Ipv6);
    EXPECT_EQ(u->host, "[::ffff:a00:1]");
    EXPECT_EQ(u->host_address(), "::ffff:a00:1");
    EXPECT_EQ(u->effective_port(), 8443);
    EXPECT_EQ(u->origin(), "https://[::ffff:a00:1]:8443");

    auto v4 = parse_url("http://0x7f.1/");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->host_kind, HostKind::Ipv4);
    EXPECT_EQ(v4->host, "127.0.0.1");
    EXPECT_EQ(v4->effective_port(), 80);

    EXPECT_EQ(parse_url("no-scheme").error().message, "relative address without a base");
}

TEST(Url, SystemAddressTexts) {
    auto a = parse_ip_text("::ffff:10.0.0.1");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->v6);
    EXPECT_EQ(a->bytes[15], 1);
    EXPECT_EQ(parse_ip_text("10.0.0.5")->text(), "10.0.0.5");
    EXPECT_FALSE(parse_ip_text("10.0.0"));
    EXPECT_FALSE(parse_ip_text("example.com"));
}

}  // namespace
}  // namespace corvane::net
