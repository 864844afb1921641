#include "tools/sim_ea/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::sim_ea {

std::optional<BaseUrl> parse_base_url(const std::string& url) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos || rest.empty()) return std::nullopt;
    BaseUrl b;
    auto colon = rest.rfind(':');
    b.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        std::string p = rest.substr(colon + 1);
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        unsigned long v = std::stoul(p);
        if (v == 0 || v > 65535) return std::nullopt;
        b.port = static_cast<std::uint16_t>(v);
    }
    if (b.host == "localhost") b.host = "127.0.0.1";
    in_addr tmp{};
    if (inet_pton(AF_INET, b.host.c_str(), &tmp) != 1) return std::nullopt;
    return b;
}

std::string url_encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

bool wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    return r > 0;
}

}  // namespace

HttpReply http_request(const BaseUrl& base, const std::string& method, const std::string& target,
                       const std::string& body, std::chrono::milliseconds timeout) {
    HttpReply reply;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0) {
        reply.error = std::strerror(errno);
        return reply;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(base.port);
    inet_pton(AF_INET, base.host.c_str(), &a.sin_addr);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        reply.error = std::strerror(errno);
        return reply;
    }
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + base.host + ":" + std::to_string(base.port) +
                      "\r\nConnection: close\r\n";
    if (method == "POST") {
        req += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n";
    req += body;
    std::size_t off = 0;
    while (off < req.size()) {
        if (!wait_fd(s.fd, POLLOUT, deadline)) {
            reply.error = "time-out while sending";
            return reply;
        }
        ssize_t n = ::send(s.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
        if (n <= 0) {
            reply.error = std::strerror(errno);
            return reply;
        }
        off += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[16384];
    for (;;) {
        if (!wait_fd(s.fd, POLLIN, deadline)) {
            reply.error = "time-out while reading";
            return reply;
        }
        ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
        if (n < 0) {
            reply.error = std::strerror(errno);
            return reply;
        }
        if (n == 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || raw.size() < 12) {
        reply.error = "unreadable answer";
        return reply;
    }
    reply.status = std::atoi(raw.substr(9, 3).c_str());
    std::size_t pos = raw.find("\r\n") + 2;
    std::optional<std::size_t> length;
    while (pos < end) {
        auto eol = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, eol - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (name == "content-type") reply.content_type = value;
            if (name == "content-length") length = static_cast<std::size_t>(std::stoull(value));
        }
        pos = eol + 2;
    }
    reply.body = raw.substr(end + 4);
    if (length && reply.body.size() > *length) reply.body.resize(*length);
    if (length && reply.body.size() < *length) {
        reply.status = 0;
        reply.error = "answer cut short";
    }
    return reply;
}

}  // namespace corvane::sim_ea
