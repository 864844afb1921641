#include "engine/bridge/bridge_router.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "core/time/clock.hpp"
#include "engine/bridge/http_server.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/bridge/testing/raw_http.hpp"

namespace corvane::bridge {
namespace {

using testing::http;
using testing::RawAnswer;

class AtomicClock final : public Clock {
public:
    std::int64_t now_ms() const override { return ms.load(); }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
    }
    std::atomic<std::int64_t> ms{1'700'000'000'000};
};

// An engine stand-in that records what the bridge hands it.
struct FakeEngine {
    std::mutex mu;
    std::deque<std::string> lines;
    std::vector<std::string> acks;
    std::vector<PollFacts> polls;
    std::vector<EaRefused> refused;

    EngineLink link() {
        EngineLink l;
        l.dispatch_next_command = [this](const PollFacts& f) -> std::optional<std::string> {
            std::lock_guard g(mu);
            polls.push_back(f);
            if (lines.empty()) return std::nullopt;
            auto line = lines.front();
            lines.pop_front();
            return line;
        };
        l.process_ack = [this](const std::string& a) {
            std::lock_guard g(mu);
            acks.push_back(a);
        };
        l.record_ea_refused = [this](const EaRefused& r) {
            std::lock_guard g(mu);
            refused.push_back(r);
        };
        return l;
    }
};

// The EA's side of a session, written from the protocol description.
struct EaSession {
    SessionKeys keys;
    std::uint64_t seq = 0;
};

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class BridgeHttp : public ::testing::Test {
protected:
    void SetUp() override {
        link = LinkKeyPair::generate();
        lockout = std::make_shared<Lockout>();
        clock = std::make_shared<AtomicClock>();
        start(kKey);
    }
    void TearDown() override { stop(); }

    void start(const std::string& key) {
        router = bridge_router(engine.link(), key, link, lockout, clock);
        auto sock = system_binder()->bind_loopback(0);
        ASSERT_TRUE(sock);
        server = std::make_unique<HttpServer>(std::move(*sock), router_handler(router));
        port = server->port();
        thread = std::thread([this] { server->serve(); });
    }
    void stop() {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }

    std::string open_body(const LinkKeyPair& ea, const std::string& payload, std::uint64_t seq, SessionKeys& keys) {
        auto secret = ea.agree(link->public_xy());
        keys = derive_session_keys(*secret, ea.public_xy());
        std::string body(ea.public_xy().begin(), ea.public_xy().end());
        body += str(seal_frame_dir(keys, kDirEa, seq, as_bytes(payload)));
        return body;
    }

    std::optional<EaSession> open(const std::string& account = "12345678", const std::string& chart = "EURUSD") {
        auto ea = LinkKeyPair::generate();
        EaSession s;
        auto a = http(port, "POST", "/open", open_body(*ea, kKey + "\n" + account + "\nMT5\n3.05\n" + chart, 0, s.keys));
        if (a.status != 200) return std::nullopt;
        auto ok = open_frame_dir(s.keys, kDirApp, as_bytes(a.body));
        if (!ok || str(ok->payload) != "ok" || ok->seq != 0) return std::nullopt;
        return s;
    }

    RawAnswer exchange(EaSession& s, const std::string& plain, std::optional<std::uint64_t> seq = {}) {
        std::uint64_t n = seq ? *seq : ++s.seq;
        return http(port, "POST", "/x", str(seal_frame_dir(s.keys, kDirEa, n, as_bytes(plain))));
    }

    std::string answer_text(const EaSession& s, const RawAnswer& a) {
        auto f = open_frame_dir(s.keys, kDirApp, as_bytes(a.body));
        return f ? str(f->payload) : "<unopenable>";
    }

    const std::string kKey = "bridge-key-123";
    FakeEngine engine;
    std::shared_ptr<LinkKeyPair> link;
    std::shared_ptr<Lockout> lockout;
    std::shared_ptr<AtomicClock> clock;
    std::shared_ptr<BridgeRouter> router;
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
};

TEST_F(BridgeHttp, HelloChecksLoginServerAndProof) {
    std::string proof = hello_proof(kKey, "0042", "Broker-Demo", "MT5");
    std::string upper = proof;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string s80, s81;
    for (int i = 0; i < 80; ++i) s80 += "%C3%A9";  // 80 two-byte characters
    s81 = s80 + "x";
    struct Case {
        std::string query;
        int status;
    } cases[] = {
        {"login=%200042%20&server=Broker-Demo&platform=mt5&proof=" + proof, 200},
        {"login=0042&server=Broker-Demo&platform=MT5&proof=" + upper, 200},
        {"login=0042&server=Broker-Demo&platform=MT5%20&proof=" + proof, 401},  // "MT5 " is MT4
        {"login=12345678901234567890&server=s", 200},
        {"login=123456789012345678901&server=s", 426},
        {"login=12%2034&server=s", 426},
        {"login=1&server=" + s80, 200},
        {"login=1&server=" + s81, 426},
        {"login=1&server=a%09b", 426},
        {"login=abc&server=s&proof=wrong", 426},  // invalid hello: the proof is never looked at
        {"login=1&server=s&proof=", 401},
        {"login=1&server=s&login=2", 400},
        {"login=1&server=s&other=1&other=2", 200},
        {"login=1&server=%zz", 400},
        {"login=1&server=%FF", 400},
    };
    for (const auto& c : cases) {
        auto a = http(port, "GET", "/hello?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query;
        EXPECT_EQ(a.headers["connection"], "close");
        if (c.status == 200) {
            EXPECT_EQ(a.body, hex_lower(link->public_xy()));
        }
        if (c.status == 426) {
            EXPECT_EQ(a.body, kOutdatedText);
        }
    }
    std::lock_guard g(engine.mu);
    // "12 34" is recorded as 1234; the empty proof as empty_key with its chart.
    bool saw_1234 = false, saw_empty = false;
    for (const auto& r : engine.refused) {
        saw_1234 = saw_1234 || (r.account == "1234" && r.outdated);
        saw_empty = saw_empty || (r.account == "1" && r.empty_key && !r.outdated);
    }
    EXPECT_TRUE(saw_1234);
    EXPECT_TRUE(saw_empty);
}

TEST_F(BridgeHttp, RouteTableMethodsAndFixedAnswers) {
    auto health = http(port, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
    EXPECT_EQ(health.headers["content-type"], "text/plain; charset=utf-8");
    auto nf = http(port, "GET", "/nothing");
    EXPECT_EQ(nf.status, 404);
    EXPECT_EQ(nf.body, "");
    EXPECT_EQ(nf.headers["connection"], "close");
    auto m = http(port, "GET", "/open");
    EXPECT_EQ(m.status, 405);
    EXPECT_EQ(m.headers["allow"], "POST");
    auto m2 = http(port, "POST", "/health", "x");
    EXPECT_EQ(m2.status, 405);
    EXPECT_EQ(m2.headers["allow"], "GET,HEAD");
    auto head = http(port, "HEAD", "/health");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    auto next = http(port, "GET", "/next?account=77%2F1&chart=EURUSD.m%2Fx&platform=mt5");
    EXPECT_EQ(next.status, 426);
    EXPECT_EQ(next.body, kOutdatedText);
    auto ack = http(port, "POST", "/ack", "OK|ACCOUNT");
    EXPECT_EQ(ack.status, 426);
    EXPECT_EQ(http(port, "GET", "/next?chart=a&chart=b").status, 400);
    std::lock_guard g(engine.mu);
    ASSERT_FALSE(engine.refused.empty());
    const auto& r = engine.refused.back();
    EXPECT_EQ(r.account, "771");
    EXPECT_EQ(r.chart, "EURUSD.mx");
    EXPECT_EQ(r.platform, "MT5");
    EXPECT_TRUE(r.outdated);
}

TEST_F(BridgeHttp, OpenBodiesAndKeyCheck) {
    auto ea = LinkKeyPair::generate();
    SessionKeys keys;
    std::string good = open_body(*ea, kKey + "\r\n1\r\nMT4\r\n3.05\r\nGBPUSD\r\n", 0, keys);
    EXPECT_EQ(http(port, "POST", "/open", good.substr(0, 95)).status, 400);
    EXPECT_EQ(http(port, "POST", "/open", open_body(*ea, "", 0, keys)).status, 401);  // 96 bytes, empty key
    EXPECT_EQ(http(port, "POST", "/open", open_body(*ea, kKey, 1, keys)).status, 400);  // seq 1
    std::string off = good;
    off[63] ^= 1;
    EXPECT_EQ(http(port, "POST", "/open", off).status, 400);
    std::string big(kBodyLimit + 1, 'x');
    auto too_big = http(port, "POST", "/open", big);
    EXPECT_EQ(too_big.status, 413);
    EXPECT_EQ(too_big.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(http(port, "POST", "/open", std::string(kBodyLimit, 'x')).status, 400);  // at the limit: read
    // Chunked bodies meet the same limit.
    std::string chunked = "POST /open HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 5; ++i) chunked += "10000\r\n" + std::string(0x10000, 'y') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(testing::raw_exchange(port, chunked).status, 413);
    auto a = http(port, "POST", "/open", good);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-type"], "application/octet-stream");
    auto ok = open_frame_dir(keys, kDirApp, as_bytes(a.body));
    ASSERT_TRUE(ok);
    EXPECT_EQ(str(ok->payload), "ok");
    std::lock_guard g(engine.mu);
    ASSERT_EQ(engine.refused.size(), 1u);
    EXPECT_TRUE(engine.refused[0].empty_key);
}

TEST_F(BridgeHttp, ExchangeDispatchAckSequenceRules) {
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(exchange(*s, "N", 0).status, 409);  // the first exchange needs 1 or more
    {
        std::lock_guard g(engine.mu);
        engine.lines.push_back("@abc|ACCOUNT");
    }
    auto a = exchange(*s, "Nignored", 5);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(answer_text(*s, a), "@abc|ACCOUNT");
    EXPECT_EQ(open_frame_dir(s->keys, kDirApp, as_bytes(a.body))->seq, 5u);  // answered with the request's seq
    EXPECT_EQ(exchange(*s, "N", 5).status, 409);
    EXPECT_EQ(exchange(*s, "N", 4).status, 409);
    auto ack = exchange(*s, "AOK|ACCOUNT|REQ_ID|abc\xFF", 9);
    EXPECT_EQ(ack.status, 200);
    EXPECT_EQ(answer_text(*s, ack), "");
    EXPECT_EQ(exchange(*s, "A", 10).status, 200);
    EXPECT_EQ(exchange(*s, "", 11).status, 400);
    EXPECT_EQ(exchange(*s, "N", 11).status, 409);  // spent by the empty one
    EXPECT_EQ(exchange(*s, "Z", 12).status, 400);
    EXPECT_EQ(exchange(*s, "N", 12).status, 409);
    EXPECT_EQ(http(port, "POST", "/x", "1234567").status, 400);
    EXPECT_EQ(http(port, "POST", "/x", std::string(40, 'q')).status, 401);
    std::string tampered = str(seal_frame_dir(s->keys, kDirEa, 20, as_bytes("N")));
    tampered.back() ^= 1;
    EXPECT_EQ(http(port, "POST", "/x", tampered).status, 401);
    std::lock_guard g(engine.mu);
    ASSERT_EQ(engine.acks.size(), 2u);
    EXPECT_EQ(engine.acks[0], "OK|ACCOUNT|REQ_ID|abc\xEF\xBF\xBD");
    EXPECT_EQ(engine.acks[1], "");
    ASSERT_FALSE(engine.polls.empty());
    EXPECT_EQ(engine.polls[0].account, "12345678");
    EXPECT_EQ(engine.polls[0].version, "3.05");
    EXPECT_EQ(engine.polls[0].chart, "EURUSD");
    EXPECT_EQ(engine.polls[0].platform, "MT5");
}

TEST_F(BridgeHttp, SameSequenceRaceAcceptsExactlyOne) {
    auto s = open();
    ASSERT_TRUE(s);
    for (std::uint64_t seq = 1; seq <= 5; ++seq) {
        std::string body = str(seal_frame_dir(s->keys, kDirEa, seq, as_bytes("N")));
        std::atomic<int> ok{0}, conflict{0};
        std::vector<std::thread> ts;
        for (int i = 0; i < 4; ++i)
            ts.emplace_back([&] {
                int st = http(port, "POST", "/x", body).status;
                (st == 200 ? ok : conflict)++;
                EXPECT_TRUE(st == 200 || st == 409);
            });
        for (auto& t : ts) t.join();
        EXPECT_EQ(ok.load(), 1);
        EXPECT_EQ(conflict.load(), 3);
    }
}

TEST_F(BridgeHttp, ThirtyThirdOpenEvictsTheLeastRecentlySeen) {
    auto first = open("1");
    ASSERT_TRUE(first);
    for (int i = 2; i <= 32; ++i) {
        clock->ms += 10;
        ASSERT_TRUE(open(std::to_string(i)));
    }
    clock->ms += 10;
    EXPECT_EQ(exchange(*first, "N").status, 200);  // first is now the most recently seen
    auto second_oldest = router->state().sessions->sessions.size();
    EXPECT_EQ(second_oldest, 32u);
    clock->ms += 10;
    ASSERT_TRUE(open("33"));
    EXPECT_EQ(router->state().sessions->sessions.size(), 32u);
    EXPECT_EQ(exchange(*first, "N").status, 200);
    // The session opened second was seen least recently and is gone.
    bool has_two = false;
    for (auto& [id, sess] : router->state().sessions->sessions) has_two = has_two || sess.account == "2";
    EXPECT_FALSE(has_two);
}

TEST_F(BridgeHttp, WrongKeyLockOutOverHttpAndCorrectKeyStillOpens) {
    auto ea = LinkKeyPair::generate();
    SessionKeys keys;
    std::string wrong = open_body(*ea, "guess\n1\nMT4\n3.05\nX", 0, keys);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(http(port, "POST", "/open", wrong).status, 401) << i;
    EXPECT_EQ(http(port, "POST", "/open", wrong).status, 429);
    EXPECT_EQ(http(port, "GET", "/hello?login=1&server=s&proof=00").status, 429);
    EXPECT_TRUE(open());
    // The lock-out outlives the serving period; the sessions do not.
    auto s = open();
    ASSERT_TRUE(s);
    stop();
    start(kKey);
    EXPECT_EQ(http(port, "POST", "/open", wrong).status, 429);
    EXPECT_EQ(exchange(*s, "N").status, 401);
    clock->ms += 60'001;
    EXPECT_EQ(http(port, "POST", "/open", wrong).status, 401);
}

TEST_F(BridgeHttp, EmptyConfiguredKeyRefusesEveryOpen) {
    stop();
    start("");
    auto ea = LinkKeyPair::generate();
    SessionKeys keys;
    EXPECT_EQ(http(port, "POST", "/open", open_body(*ea, "\n1\nMT4", 0, keys)).status, 401);
    EXPECT_EQ(http(port, "POST", "/open", open_body(*ea, "x\n1\nMT4", 0, keys)).status, 401);
    EXPECT_EQ(http(port, "GET", "/health").body, "ok");
}

TEST(ReplyFilledLots, Cases) {
    using F = std::map<std::string, std::string, std::less<>>;
    EXPECT_EQ(reply_filled_lots(F{{"FILL_STATE", "PLACED"}, {"FILLED_LOTS", "1"}}), 0.0);
    EXPECT_EQ(reply_filled_lots(F{{"FILL_STATE", "PARTIAL"}, {"FILLED_LOTS", "0.5"}}), 0.5);
    EXPECT_EQ(reply_filled_lots(F{{"FILL_STATE", "WHATEVER"}, {"FILLED_LOTS", "0.5"}}), 0.5);
    for (const char* bad : {"0", "-1", "abc", "inf", "", " 1"})
        EXPECT_FALSE(reply_filled_lots(F{{"FILL_STATE", "FILLED"}, {"FILLED_LOTS", bad}})) << bad;
    EXPECT_FALSE(reply_filled_lots(F{{"FILLED_LOTS", "1"}}));
}

TEST(LegacyClock, WarnsAfterQuietPeriods) {
    // Three polls at 0 s, 200 s and 600 s: the gaps that exceed 300 s are the first and the third.
    std::int64_t base = 5'000'000'000'000;
    std::int64_t prev = swap_legacy_poll_clock(base);
    EXPECT_GT(base - prev, kLegacyWarnQuietMs);
    EXPECT_LE((base + 200'000) - swap_legacy_poll_clock(base + 200'000), kLegacyWarnQuietMs);
    EXPECT_GT((base + 600'000) - swap_legacy_poll_clock(base + 600'000), kLegacyWarnQuietMs);
}

}  // namespace
}  // namespace corvane::bridge
