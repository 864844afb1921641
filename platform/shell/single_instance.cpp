#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/log/log.hpp"

namespace corvane::shell {

std::filesystem::path canonical_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    if (ec) p = std::filesystem::absolute(dir).lexically_normal();
    return p;
}

namespace {

constexpr const char* kLog = "corvane_desktop_lib::shell";

std::string errno_text(int e) { return std::strerror(e); }

std::string path_hash(const std::filesystem::path& data_dir) {
    std::string text = canonical_folder(data_dir).string();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 12; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}

Status ensure_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(fmt::format("could not create {}: {}", dir.string(), errno_text(errno)));
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("could not read {}: {}", dir.string(), errno_text(errno)));
    if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", dir.string()));
    if (st.st_uid != ::getuid()) return fail(fmt::format("{} belongs to another user", dir.string()));
    if ((st.st_mode & 0777) != 0700) ::chmod(dir.c_str(), 0700);
    return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (p.size() >= sizeof(addr.sun_path)) return fail(fmt::format("the instance socket path {} is too long", p));
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

void set_timeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

class Guard final : public InstanceGuard {
public:
    Guard(int lock_fd, int listen_fd, std::filesystem::path socket_path, std::function<void()> on_handover)
        : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)),
          on_handover_(std::move(on_handover)) {
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }

    ~Guard() override {
        if (wake_[1] >= 0) {
            char c = 0;
            (void)!::write(wake_[1], &c, 1);
        }
        if (thread_.joinable()) thread_.join();
        ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
        if (wake_[0] >= 0) ::close(wake_[0]);
        if (wake_[1] >= 0) ::close(wake_[1]);
        ::close(lock_fd_);  // releases the lock
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (wake_[0] >= 0 && fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (!peer_is_us(fd)) {
                LOG_WARN(kLog, "refused a hand-over from another user");
                ::close(fd);
                continue;
            }
            set_timeouts(fd, 1000);
            // The second process's arguments are read (bounded) and ignored.
            char buf[4096];
            std::size_t got = 0;
            while (got < sizeof(buf)) {
                ssize_t r = ::read(fd, buf + got, sizeof(buf) - got);
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
                if (std::memchr(buf, '\n', got)) break;
            }
            LOG_INFO(kLog, "another start handed over; showing the main window");
            if (on_handover_) on_handover_();
            (void)!::write(fd, "ok\n", 3);
            ::close(fd);
        }
    }

    int lock_fd_;
    int listen_fd_;
    std::filesystem::path socket_path_;
    std::function<void()> on_handover_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Asks the running instance to come forward. Success when it answers "ok".
Status hand_over(const std::filesystem::path& socket_path, std::chrono::milliseconds patience) {
    auto addr = socket_address(socket_path);
    if (!addr) return std::unexpected(addr.error());
    std::string last = "no answer";
    // The running instance may still be starting: it binds its socket right after taking the lock.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (int attempt = 0; attempt == 0 || std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errno_text(errno));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
            last = errno_text(errno);
            ::close(fd);
            continue;
        }
        if (!peer_is_us(fd)) {
            ::close(fd);
            return fail("the running instance belongs to another user");
        }
        set_timeouts(fd, static_cast<int>(std::max<std::int64_t>(patience.count(), 100)));
        static constexpr char kMsg[] = "show\n";
        if (::write(fd, kMsg, sizeof(kMsg) - 1) != static_cast<ssize_t>(sizeof(kMsg) - 1)) {
            last = errno_text(errno);
            ::close(fd);
            continue;
        }
        char reply[8] = {};
        ssize_t r = ::read(fd, reply, sizeof(reply) - 1);
        int e = errno;
        ::close(fd);
        if (r >= 2 && std::strncmp(reply, "ok", 2) == 0) return {};
        last = r < 0 ? errno_text(e) : "it closed the connection without an answer";
    }
    return fail(last);
}

}  // namespace

std::filesystem::path instance_runtime_dir(const std::filesystem::path& data_dir) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        return std::filesystem::path(xdg) / "com.corvane.desktop";
    }
    return canonical_folder(data_dir);
}

InstancePaths instance_paths(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir) {
    std::string name = path_hash(data_dir);
    return {runtime_dir / (name + ".lock"), runtime_dir / (name + ".sock")};
}

Result<InstanceClaim> claim_instance(const std::filesystem::path& data_dir, const std::filesystem::path& runtime_dir,
                                     std::function<void()> on_handover, std::chrono::milliseconds patience) {
    if (sodium_init() < 0) return fail("the crypto library could not start");
    if (auto ok = ensure_private_dir(runtime_dir); !ok) return std::unexpected(ok.error());
    auto [lock_path, socket_path] = instance_paths(data_dir, runtime_dir);
    if (auto a = socket_address(socket_path); !a) return std::unexpected(a.error());

    for (int round = 0; round < 2; ++round) {
        int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock_fd < 0) return fail(fmt::format("could not open {}: {}", lock_path.string(), errno_text(errno)));
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(socket_path.c_str());
            int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            auto addr = socket_address(socket_path);
            if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
                ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 8) != 0) {
                int e = errno;
                if (listen_fd >= 0) ::close(listen_fd);
                ::close(lock_fd);
                return fail(fmt::format("could not listen on {}: {}", socket_path.string(), errno_text(e)));
            }
            InstanceClaim claim;
            claim.guard = std::make_unique<Guard>(lock_fd, listen_fd, socket_path, std::move(on_handover));
            return claim;
        }
        int e = errno;
        ::close(lock_fd);
        if (e != EWOULDBLOCK) return fail(fmt::format("could not lock {}: {}", lock_path.string(), errno_text(e)));
        auto handed = hand_over(socket_path, patience);
        if (handed) return InstanceClaim{};
        // The other instance may have just ended: try the lock once more before giving up.
        if (round == 1) return fail_code(std::string(kInstanceRunning), handed.error().message);
        LOG_WARN(kLog, "hand-over to the running instance failed: {}", handed.error().message);
    }
    return fail("no answer");
}

}  // namespace corvane::shell
