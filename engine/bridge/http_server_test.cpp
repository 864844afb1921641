#include "engine/bridge/http_server.hpp"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bridge/testing/raw_http.hpp"
#include "platform/net/testing/raw_connection.hpp"

namespace corvane::bridge {
namespace {

using namespace std::chrono_literals;
using net::testing::RawConnection;

// A server with a plain handler: every whole request is answered "ok".
struct Served {
    std::unique_ptr<HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;

    explicit Served(ServeOptions options) {
        auto sock = system_binder()->bind_loopback(0);
        port = sock->port();
        HttpHandler h;
        h.reads_body = [](std::string_view, std::string_view) { return false; };
        h.handle = [](const HttpRequest&) { return HttpResponse{200, std::string(kTextPlain), "ok", {}, false}; };
        server = std::make_unique<HttpServer>(std::move(*sock), h, options);
        thread = std::thread([this] { server->serve(); });
    }
    ~Served() {
        server->stop();
        thread.join();
    }
};

TEST(BridgeHttpServer, AtTheCapTheOldestHalfSentRequestMakesRoomForAWholeOne) {
    ServeOptions options;
    options.max_connections = 4;
    options.header_timeout = 30s;  // only the cap can close them within this test
    Served s(options);
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 12; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(s.port, "GET /hello?login=1 HTTP/1.1\r\nHost: x\r\n"));
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 3; ++i) {
        auto answer = testing::http(s.port, "GET", "/health");
        EXPECT_TRUE(answer.ok) << i;
        EXPECT_EQ(answer.body, "ok");
    }
    // The oldest were closed for the newer ones; the newest still wait for the rest of their header.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(stalled[static_cast<std::size_t>(i)]->closed_within(5s)) << i;
    EXPECT_FALSE(stalled.back()->closed_within(50ms));
}

TEST(BridgeHttpServer, AHalfSentHeaderIsClosedAtItsDeadline) {
    ServeOptions options;
    options.header_timeout = 200ms;
    Served s(options);
    RawConnection half(s.port, "GET /hello?login=1 HTTP/1.1\r\nHost: x\r\nX-A");
    auto closed = half.closed_within(5s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, "");  // closed without an answer
    EXPECT_EQ(ServeOptions{}.header_timeout, 2s);  // the Expert Advisor sends each request whole
}

}  // namespace
}  // namespace corvane::bridge
