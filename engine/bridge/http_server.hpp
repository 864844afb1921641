#pragma once
// The bridge's HTTP/1.x server on a bound loopback listener. Beast lives in http_server.cpp only.
// Every answer carries "Connection: close"; a connection cap and header/body time-outs keep slow or
// flooding clients from stalling the Expert Advisor's polls. The Expert Advisor sends each request
// whole, so the header's time-out is short; at the cap the connection that has waited longest for
// its request's header is closed to serve a new one, so connections holding half-sent requests
// cannot keep the Expert Advisor's polls out.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/bridge/bridge_router.hpp"

namespace corvane::bridge {

inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";

// A listening TCP socket on the loopback address; closed when dropped.
class ListenSocket {
public:
    ListenSocket() = default;
    ListenSocket(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    ListenSocket(ListenSocket&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }
    ListenSocket& operator=(ListenSocket&& o) noexcept;
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;
    ~ListenSocket();
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Binds listeners; tests put one in that fails with a chosen error.
class Binder {
public:
    virtual ~Binder() = default;
    // 127.0.0.1 at this port (0: any free port).
    virtual std::expected<ListenSocket, std::error_code> bind_loopback(std::uint16_t port) = 0;
};

std::shared_ptr<Binder> system_binder();

struct ServeOptions {
    std::size_t max_connections = 256;
    std::chrono::milliseconds header_timeout{2'000};
    std::chrono::milliseconds body_timeout{10'000};
    std::size_t header_limit = 16 * 1024;
    std::size_t body_limit = kBodyLimit;
    int threads = 2;
};

struct HttpHandler {
    // Whether the body of this request is read whole before handling.
    std::function<bool(std::string_view method, std::string_view target)> reads_body;
    std::function<HttpResponse(const HttpRequest&)> handle;
};

HttpHandler router_handler(std::shared_ptr<const BridgeRouter> router);

class HttpServer {
public:
    HttpServer(ListenSocket listener, HttpHandler handler, ServeOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // Serves on the calling thread (plus options.threads - 1 helpers) until stop() or until the
    // listener fails; returns that failure, or nothing after stop().
    std::optional<std::error_code> serve();
    // Ends serve(); safe from any thread, also before serve() starts.
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane::bridge
