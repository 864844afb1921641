#pragma once
// A loopback TCP server on a free port of 127.0.0.1 that answers every connection with fixed bytes
// and closes it (an HTTP peer reduced to what a probe needs), and a port held closed for a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::engine::testing {

// A socket of 127.0.0.1 bound to the port (0: a free one), not listening yet.
inline int bound_socket(std::uint16_t port, std::uint16_t* bound_port = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound_port) *bound_port = ntohs(a.sin_port);
    return fd;
}

// A port of 127.0.0.1 where nothing listens, held for as long as the object lives: a connection is
// refused, and no other program or test can start listening on it meanwhile.
class ReservedPort {
public:
    ReservedPort() { fd_ = bound_socket(0, &port_); }
    ~ReservedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;
    std::uint16_t port() const { return port_; }
    // Hands the bound socket over (to a server that starts listening on it).
    int take() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class CannedServer {
public:
    // On a free port, or on the given one.
    explicit CannedServer(std::string answer, std::uint16_t port = 0) : answer_(std::move(answer)) {
        start(bound_socket(port, &port_));
    }
    // On a port held closed until now.
    CannedServer(std::string answer, ReservedPort& reserved) : answer_(std::move(answer)) {
        port_ = reserved.port();
        start(reserved.take());
    }
    ~CannedServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        // Wake a blocked accept on systems where shutdown does not.
        int w = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::connect(w, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(w);
        thread_.join();
        ::close(fd_);
    }
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;
    std::uint16_t port() const { return port_; }
    int requests() const { return requests_.load(); }
    std::string last_request() const {
        std::lock_guard hold(mutex_);
        return last_request_;
    }

private:
    void start(int fd) {
        fd_ = fd;
        ::listen(fd_, 16);
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) {
                    if (c >= 0) ::close(c);
                    return;
                }
                char buf[1024];
                std::string got;
                while (got.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    got.append(buf, static_cast<std::size_t>(n));
                }
                {
                    std::lock_guard hold(mutex_);
                    last_request_ = got;
                }
                requests_.fetch_add(1);
                (void)::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }

    std::string answer_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::string last_request_;
    std::thread thread_;
};

}  // namespace corvane::engine::testing
