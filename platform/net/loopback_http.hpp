#pragma once
// A small blocking HTTP/1.1 client for loopback servers (tests, benchmarks, tools). One request per
// connection unless a Connection is kept; no TLS, no redirects.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::net {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A kept-alive connection to 127.0.0.1:port. A Host header is added unless one is given.
class HttpConnection {
public:
    explicit HttpConnection(std::uint16_t port);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    Result<HttpResponse> request(const std::string& method, const std::string& target, const Headers& headers = {},
                                 const std::string& body = {});

private:
    Status ensure_open();
    std::uint16_t port_;
    int fd_ = -1;
    std::string pending_;  // bytes read past the last response
};

// One request on a fresh connection.
Result<HttpResponse> http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                  const Headers& headers = {}, const std::string& body = {});

// An open streaming response (server-sent events): the status line and headers are read; the body
// is read as it comes.
class HttpStream {
public:
    static Result<HttpStream> open(std::uint16_t port, const std::string& target, const Headers& headers = {});
    HttpStream(HttpStream&& other) noexcept;
    HttpStream& operator=(HttpStream&&) = delete;
    ~HttpStream();

    int status() const { return status_; }
    // Reads until the body received so far contains needle, or the time-out passes. Returns
    // everything received so far (needle included when found).
    Result<std::string> read_until(const std::string& needle, std::chrono::milliseconds timeout);
    const std::string& received() const { return body_; }
    void close();

private:
    HttpStream() = default;
    int fd_ = -1;
    int status_ = 0;
    std::string body_;
};

}  // namespace corvane::net
