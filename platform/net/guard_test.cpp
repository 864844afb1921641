#include "platform/net/guard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/testing/fake_http_server.hpp"

namespace corvane::net {
namespace {

using testing::CannedAnswer;
using testing::FakeHttpServer;
using testing::redirect_to;
using testing::SeenRequest;

IpAddress ip(const char* text) { return *parse_ip_text(text); }

// A fake name service: names to addresses, and how often each name was asked.
struct FakeNames {
    std::map<std::string, std::vector<std::vector<IpAddress>>> answers;  // one answer per call, the last repeats
    std::map<std::string, int> asked;
    Resolver resolver() {
        return [this](const std::string& host) -> Result<std::vector<IpAddress>> {
            int n = asked[host]++;
            auto it = answers.find(host);
            if (it == answers.end()) return fail("Name or service not known");
            return it->second[std::min<std::size_t>(static_cast<std::size_t>(n), it->second.size() - 1)];
        };
    }
};

CannedAnswer ok(std::string body = "ok") { return CannedAnswer{200, {}, std::move(body)}; }

TEST(GuardResolve, KeepsPublicAddressesOnly) {
    FakeNames names;
    names.answers["mixed.example.com"] = {{ip("10.0.0.5"), ip("198.51.100.7")}};
    names.answers["inside.example.com"] = {{ip("127.0.0.1"), ip("::1")}};
    names.answers["empty.example.com"] = {{}};
    auto mixed = guard_resolve("mixed.example.com", 443, names.resolver());
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 1u);
    EXPECT_EQ((*mixed)[0].text(), "198.51.100.7");
    EXPECT_EQ(guard_resolve("inside.example.com", 443, names.resolver()).error().message,
              "inside.example.com resolves to this computer or a private network");
    EXPECT_EQ(guard_resolve("empty.example.com", 443, names.resolver()).error().message,
              "empty.example.com has no address");
    EXPECT_EQ(guard_resolve("nowhere.example.com", 443, names.resolver()).error().message,
              "Name or service not known");
    EXPECT_EQ(guard_resolve("printer.local", 443, names.resolver()).error().message,
              "the address points at this computer or a local network name");
    EXPECT_EQ(names.asked.count("printer.local"), 0u);
}

TEST(GuardResolve, RedirectRule) {
    std::vector<std::string> four(4, "https://example.com/"), five(5, "https://example.com/");
    EXPECT_EQ(*redirect_guard("https://example.org/", four), RedirectStep::Follow);
    EXPECT_EQ(*redirect_guard("https://127.0.0.1/", five), RedirectStep::Stop);
    EXPECT_EQ(redirect_guard("https://127.0.0.1/", four).error().message,
              "redirect refused: the address points at this computer or a private network");
    EXPECT_EQ(redirect_guard("https:///", four).error().message, "redirect refused: not a valid address (invalid host)");
}

TEST(FetchErrorText, KindThenCausesNeverTheAddress) {
    EXPECT_EQ(fetch_error_text({FetchErrorKind::TimedOut, {"no connection within 10 s", "connection refused"}}),
              "timed out: no connection within 10 s: connection refused");
    EXPECT_EQ(fetch_error_text({FetchErrorKind::Connect, {}}), "could not connect");
    EXPECT_EQ(fetch_error_text({FetchErrorKind::Request, {"x"}}), "request failed: x");
}

// Real sockets on 127.0.0.1: fake names lead to loopback servers that the test's policy allows.
class GuardedFetch : public ::testing::Test {
protected:
    FakeNames names;
    AddressPolicy policy;

    void allow(const FakeHttpServer& s) { policy.allowed.emplace_back("127.0.0.1", s.port()); }
    void name(const std::string& host, std::vector<std::vector<IpAddress>> answers) { names.answers[host] = answers; }
    GuardedClient client() { return GuardedClient(GuardOptions{names.resolver(), policy}); }
    static HttpRequest get(std::string url) {
        HttpRequest r;
        r.url = std::move(url);
        r.connect_timeout = std::chrono::milliseconds(2000);
        r.timeout = std::chrono::milliseconds(5000);
        return r;
    }
};

TEST_F(GuardedFetch, NamedHostServedThroughItsPinnedAddress) {
    FakeHttpServer a([](const auto&) { return ok("hello"); });
    allow(a);
    name("a.example.com", {{ip("10.0.0.5"), ip("127.0.0.1")}});
    auto r = client().fetch(get(fmt::format("http://a.example.com:{}/feed?key=1", a.port())));
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hello");
    auto seen = a.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/feed?key=1");
    EXPECT_EQ(seen[0].header("host"), fmt::format("a.example.com:{}", a.port()));
}

TEST_F(GuardedFetch, RefusedNamesAreNeverConnectedTo) {
    FakeHttpServer a([](const auto&) { return ok(); });
    name("inside.example.com", {{ip("127.0.0.1")}});  // private, and not allowed by the policy
    auto r = client().fetch(get(fmt::format("http://inside.example.com:{}/", a.port())));
    ASSERT_FALSE(r);
    EXPECT_EQ(fetch_error_text(r.error()),
              "could not connect: inside.example.com resolves to this computer or a private network");

    auto local = client().fetch(get(fmt::format("http://printer.local:{}/", a.port())));
    ASSERT_FALSE(local);
    EXPECT_EQ(fetch_error_text(local.error()),
              "could not connect: the address points at this computer or a local network name");
    EXPECT_EQ(names.asked.count("printer.local"), 0u);

    // A private literal is refused on the address actually connected to.
    auto literal = client().fetch(get(a.url()));
    ASSERT_FALSE(literal);
    EXPECT_EQ(fetch_error_text(literal.error()),
              "could not connect: the address points at this computer or a private network");
    EXPECT_EQ(a.accepted(), 0);
}

TEST_F(GuardedFetch, RedirectsToThisComputerAreRefused) {
    FakeHttpServer target([](const auto&) { return ok("secret"); });
    allow(target);  // even an allowed pair is refused as a redirect target spelled as a literal
    const std::string targets[] = {
        fmt::format("http://127.0.0.1:{}/", target.port()),
        fmt::format("http://0x7f.1:{}/", target.port()),
        fmt::format("http://2130706433:{}/", target.port()),
        fmt::format("http://[::1]:{}/", target.port()),
        fmt::format("http://[::ffff:127.0.0.1]:{}/", target.port()),
        fmt::format("http://10.0.0.1:{}/", target.port()),
        fmt::format("http://printer.local:{}/", target.port()),
        fmt::format("//localhost:{}/", target.port()),
    };
    for (const auto& to : targets) {
        FakeHttpServer a([&](const auto&) { return redirect_to(to); });
        allow(a);
        name("a.example.com", {{ip("127.0.0.1")}});
        auto r = client().fetch(get(fmt::format("http://a.example.com:{}/", a.port())));
        ASSERT_FALSE(r) << to;
        EXPECT_EQ(r.error().kind, FetchErrorKind::Request) << to;
        ASSERT_EQ(r.error().causes.size(), 1u);
        EXPECT_TRUE(r.error().causes[0].starts_with("redirect refused: the address points at this computer")) << to;
    }
    EXPECT_EQ(target.accepted(), 0);
}

TEST_F(GuardedFetch, ChangedAnswersAreNeverUsedWithinAChain) {
    int hits = 0;
    FakeHttpServer a([&](const SeenRequest& req) {
        ++hits;
        return req.target == "/" ? redirect_to("/second") : ok("done");
    });
    allow(a);
    // The second answer would lead elsewhere; it is never asked for.
    name("a.example.com", {{ip("127.0.0.1")}, {ip("10.9.9.9")}});
    auto r = client().fetch(get(fmt::format("http://a.example.com:{}/", a.port())));
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->body, "done");
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(names.asked["a.example.com"], 1);
}

TEST_F(GuardedFetch, FifthRedirectIsTheAnswer) {
    std::uint16_t port = 0;
    FakeHttpServer a([&](const SeenRequest& req) {
        int n = std::stoi(req.target.substr(1));
        return redirect_to(fmt::format("http://a.example.com:{}/{}", port, n + 1));
    });
    port = a.port();
    allow(a);
    name("a.example.com", {{ip("127.0.0.1")}});
    auto r = client().fetch(get(fmt::format("http://a.example.com:{}/1", port)));
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(*r->header("location"), fmt::format("http://a.example.com:{}/6", port));
    EXPECT_EQ(a.requests().size(), 5u);

    // A redirect without a target is the answer too.
    FakeHttpServer bare([](const auto&) { return CannedAnswer{301, {}, "moved"}; });
    allow(bare);
    name("bare.example.com", {{ip("127.0.0.1")}});
    auto b = client().fetch(get(fmt::format("http://bare.example.com:{}/", bare.port())));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->status, 301);
}

TEST_F(GuardedFetch, AnotherHostGetsNoCredentials) {
    FakeHttpServer b([](const auto&) { return ok("b"); });
    std::uint16_t a_port = 0;
    FakeHttpServer a([&](const SeenRequest& req) {
        if (req.target == "/") return redirect_to(fmt::format("http://a.example.com:{}/same", a_port));
        return redirect_to(fmt::format("http://b.example.com:{}/other", b.port()), 307);
    });
    a_port = a.port();
    allow(a);
    allow(b);
    name("a.example.com", {{ip("127.0.0.1")}});
    name("b.example.com", {{ip("127.0.0.1")}});
    auto req = get(fmt::format("http://a.example.com:{}/", a.port()));
    req.headers = {{"Authorization", "Bearer t0ken"}, {"Cookie", "s=1"}, {"X-Api-Key", "k"}, {"Accept", "text/plain"}};
    req.secret_headers = {"x-api-key"};
    auto r = client().fetch(req);
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->body, "b");
    auto at_a = a.requests();
    ASSERT_EQ(at_a.size(), 2u);
    EXPECT_EQ(at_a[1].header("authorization"), "Bearer t0ken");  // same host: kept
    auto at_b = b.requests();
    ASSERT_EQ(at_b.size(), 1u);
    EXPECT_FALSE(at_b[0].has_header("authorization"));
    EXPECT_FALSE(at_b[0].has_header("cookie"));
    EXPECT_FALSE(at_b[0].has_header("x-api-key"));
    EXPECT_EQ(at_b[0].header("accept"), "text/plain");
}

TEST_F(GuardedFetch, ProxyFromTheEnvironmentIsNotUsed) {
    FakeHttpServer proxy([](const auto&) { return ok("proxy"); });
    FakeHttpServer a([](const auto&) { return ok("direct"); });
    allow(a);
    allow(proxy);
    name("a.example.com", {{ip("127.0.0.1")}});
    for (const char* var : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
        ::setenv(var, proxy.url().c_str(), 1);
    auto r = client().fetch(get(fmt::format("http://a.example.com:{}/", a.port())));
    for (const char* var : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(var);
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->body, "direct");
    EXPECT_EQ(proxy.accepted(), 0);
}

TEST_F(GuardedFetch, TimeOutAndRefusalNameNoAddress) {
    FakeHttpServer slow([](const auto&) {
        CannedAnswer a = ok();
        a.delay = std::chrono::milliseconds(3000);
        return a;
    });
    allow(slow);
    name("slow.example.com", {{ip("127.0.0.1")}});
    auto req = get(fmt::format("http://slow.example.com:{}/?token=abc", slow.port()));
    req.timeout = std::chrono::milliseconds(300);
    auto r = client().fetch(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(fetch_error_text(r.error()), "timed out: no complete answer within 0.3 s");

    // A port where nothing listens.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::uint16_t closed = ntohs(sa.sin_port);
    policy.allowed.emplace_back("127.0.0.1", closed);
    name("closed.example.com", {{ip("127.0.0.1")}});
    auto refused = client().fetch(get(fmt::format("http://closed.example.com:{}/?token=abc", closed)));
    ::close(fd);
    ASSERT_FALSE(refused);
    const std::string text = fetch_error_text(refused.error());
    EXPECT_EQ(text, "could not connect: connection refused");
}

TEST_F(GuardedFetch, BodyLimit) {
    FakeHttpServer a([](const auto&) { return ok(std::string(5000, 'x')); });
    allow(a);
    name("a.example.com", {{ip("127.0.0.1")}});
    auto req = get(fmt::format("http://a.example.com:{}/", a.port()));
    req.max_body = 1000;
    auto r = client().fetch(req);
    ASSERT_FALSE(r);
    EXPECT_EQ(fetch_error_text(r.error()), "request failed: the answer is larger than 1000 bytes");
}

TEST(Transfer, OfflineReachesLoopbackOnly) {
    ::setenv("CORVANE_OFFLINE", "1", 1);  // as the test command sets it
    FakeHttpServer a([](const SeenRequest& req) { return ok(req.method + " " + req.body); });
    HttpRequest req;
    req.method = "POST";
    req.body = "{\"x\":1}";
    req.headers = {{"Content-Type", "application/json"}};
    req.url = a.url("/v1/messages");
    auto r = transfer(req);
    ASSERT_TRUE(r) << fetch_error_text(r.error());
    EXPECT_EQ(r->body, "POST {\"x\":1}");
    req.url = fmt::format("http://localhost:{}/", a.port());
    EXPECT_TRUE(transfer(req));

    req.url = "https://api.example.com/v1/messages";
    auto out = transfer(req);
    ASSERT_FALSE(out);
    EXPECT_EQ(fetch_error_text(out.error()), "could not connect: offline: no request leaves this computer");
    req.url = "https://8.8.8.8/";
    out = transfer(req);
    ASSERT_FALSE(out);
    EXPECT_EQ(fetch_error_text(out.error()), "could not connect: offline: no request leaves this computer");
}

TEST(Transfer, StreamsTheBody) {
    FakeHttpServer a([](const auto&) { return ok("data: 1\n\ndata: 2\n\n"); });
    HttpRequest req;
    req.url = a.url();
    std::string seen;
    req.on_data = [&](std::string_view chunk) {
        seen += chunk;
        return true;
    };
    auto r = transfer(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(seen, "data: 1\n\ndata: 2\n\n");
    EXPECT_TRUE(r->body.empty());
}

}  // namespace
}  // namespace corvane::net
