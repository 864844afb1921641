#include "platform/net/loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace corvane::net {
namespace {

Result<int> connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        int e = errno;
        ::close(fd);
        return fail(fmt::format("could not connect to 127.0.0.1:{}: {}", port, std::strerror(e)));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

Status send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads more bytes into buf; 0 at end of stream; fails on error or time-out.
Result<std::size_t> read_some(int fd, std::string& buf, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r == 0) return fail("timed out");
    if (r < 0) return fail(std::strerror(errno));
    char tmp[16384];
    ssize_t n = ::recv(fd, tmp, sizeof(tmp), 0);
    if (n < 0) return fail(std::strerror(errno));
    buf.append(tmp, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
}

std::string build_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const Headers& headers, const std::string& body, bool close) {
    std::string req = fmt::format("{} {} HTTP/1.1\r\n", method, target);
    bool has_host = false;
    for (const auto& [k, v] : headers) {
        std::string lk = k;
        for (auto& c : lk) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lk == "host") has_host = true;
        req += fmt::format("{}: {}\r\n", k, v);
    }
    if (!has_host) req += fmt::format("Host: 127.0.0.1:{}\r\n", port);
    if (!body.empty() || method == "POST") req += fmt::format("Content-Length: {}\r\n", body.size());
    if (close) req += "Connection: close\r\n";
    req += "\r\n";
    req += body;
    return req;
}

// Parses the status line and headers at the front of buf; returns the header length or 0 when
// they are not complete yet.
Result<std::size_t> parse_head(const std::string& buf, HttpResponse& out) {
    auto end = buf.find("\r\n\r\n");
    if (end == std::string::npos) return std::size_t{0};
    std::string_view head(buf.data(), end);
    auto line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    auto sp = status_line.find(' ');
    if (sp == std::string_view::npos) return fail("bad status line");
    auto code = status_line.substr(sp + 1, 3);
    std::from_chars(code.data(), code.data() + code.size(), out.status);
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        auto next = head.find("\r\n", pos);
        if (next == std::string_view::npos) next = head.size();
        std::string_view line = head.substr(pos, next - pos);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            out.headers[name] = std::string(value);
        }
        pos = next + 2;
    }
    return end + 4;
}

}  // namespace

HttpConnection::HttpConnection(std::uint16_t port) : port_(port) {}

HttpConnection::~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Status HttpConnection::ensure_open() {
    if (fd_ >= 0) return {};
    auto fd = connect_loopback(port_);
    if (!fd) return std::unexpected(fd.error());
    fd_ = *fd;
    pending_.clear();
    return {};
}

Result<HttpResponse> HttpConnection::request(const std::string& method, const std::string& target,
                                             const Headers& headers, const std::string& body) {
    if (auto ok = ensure_open(); !ok) return std::unexpected(ok.error());
    if (auto sent = send_all(fd_, build_request(port_, method, target, headers, body, false)); !sent) {
        ::close(fd_);
        fd_ = -1;
        return std::unexpected(sent.error());
    }
    HttpResponse res;
    std::string buf = std::move(pending_);
    pending_.clear();
    std::size_t head_len = 0;
    for (;;) {
        auto h = parse_head(buf, res);
        if (!h) return std::unexpected(h.error());
        if (*h) {
            head_len = *h;
            break;
        }
        auto n = read_some(fd_, buf, 30'000);
        if (!n || *n == 0) {
            ::close(fd_);
            fd_ = -1;
            return fail("the connection closed before an answer");
        }
    }
    auto cl = res.headers.find("content-length");
    if (cl != res.headers.end()) {
        std::size_t len = 0;
        std::from_chars(cl->second.data(), cl->second.data() + cl->second.size(), len);
        while (buf.size() < head_len + len) {
            auto n = read_some(fd_, buf, 30'000);
            if (!n || *n == 0) return fail("the connection closed inside an answer");
        }
        res.body = buf.substr(head_len, len);
        pending_ = buf.substr(head_len + len);
    } else {
        // Ends with the connection.
        for (;;) {
            auto n = read_some(fd_, buf, 30'000);
            if (!n) return std::unexpected(n.error());
            if (*n == 0) break;
        }
        res.body = buf.substr(head_len);
    }
    auto conn = res.headers.find("connection");
    if (conn != res.headers.end() && conn->second == "close") {
        ::close(fd_);
        fd_ = -1;
    }
    return res;
}

Result<HttpResponse> http_request(std::uint16_t port, const std::string& method, const std::string& target,
                                  const Headers& headers, const std::string& body) {
    HttpConnection c(port);
    return c.request(method, target, headers, body);
}

Result<HttpStream> HttpStream::open(std::uint16_t port, const std::string& target, const Headers& headers) {
    auto fd = connect_loopback(port);
    if (!fd) return std::unexpected(fd.error());
    HttpStream s;
    s.fd_ = *fd;
    if (auto sent = send_all(s.fd_, build_request(port, "GET", target, headers, {}, false)); !sent) {
        return std::unexpected(sent.error());
    }
    std::string buf;
    HttpResponse head;
    for (;;) {
        auto h = parse_head(buf, head);
        if (!h) return std::unexpected(h.error());
        if (*h) {
            s.status_ = head.status;
            s.body_ = buf.substr(*h);
            return s;
        }
        auto n = read_some(s.fd_, buf, 10'000);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return fail("the connection closed before an answer");
    }
}

HttpStream::HttpStream(HttpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), body_(std::move(other.body_)) {}

HttpStream::~HttpStream() { close(); }

void HttpStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::string> HttpStream::read_until(const std::string& needle, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (body_.find(needle) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0) return fail(fmt::format("\"{}\" did not arrive", needle));
        auto n = read_some(fd_, body_, static_cast<int>(left.count()));
        if (!n) return fail(fmt::format("\"{}\" did not arrive: {}", needle, n.error().message));
        if (*n == 0) {
            close();
            return fail(fmt::format("\"{}\" did not arrive before the stream ended", needle));
        }
    }
    return body_;
}

}  // namespace corvane::net
