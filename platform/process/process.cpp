#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace corvane::process {

namespace fs = std::filesystem;

namespace {

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The current environment with the command's variables set over it.
std::vector<std::string> child_environment(const Command& c) {
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : c.env)
            if (k == name) replaced = true;
        if (!replaced) out.emplace_back(entry);
    }
    for (const auto& [k, v] : c.env) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

Result<pid_t> start(const Command& c) {
    if (c.program.empty()) return fail(std::strerror(ENOENT));
    std::vector<std::string> args;
    args.push_back(c.program);
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(c);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks a name without "/" up on the PATH of this process.
    int rc = c.program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, c.program.c_str(), &fa, nullptr, argv.data(), envp.data())
                 : posix_spawn(&pid, c.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return fail(std::strerror(rc));
    return pid;
}

Result<int> run(const Command& c) {
    auto pid = start(c);
    if (!pid) return std::unexpected(pid.error());
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::strerror(errno));
    }
    return exit_code(status);
}

bool wait_or_kill(pid_t child, std::chrono::milliseconds timeout) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return true;
    // A process descriptor wakes us the moment the child ends; polling is the fallback.
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pfd >= 0) {
            pollfd p{pfd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(200)));
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            if (pfd >= 0) ::close(pfd);
            return true;
        }
        if (pfd >= 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    if (pfd >= 0) ::close(pfd);
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

void detach(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::optional<fs::path> find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            fs::path candidate = fs::path(std::string(dir)) / std::string(name);
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

void ask_app_to_quit([[maybe_unused]] std::string_view app_name) {
#ifdef __APPLE__
    (void)run(Command{"osascript", {"-e", "tell application \"" + std::string(app_name) + "\" to quit"}, {}});
#endif
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::string errno_text(int e) { return std::strerror(e); }

// A pipe whose ends are close-on-exec in this process.
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

// SIGPIPE blocked on this thread for the run: a child that closes its input makes the write fail
// with EPIPE; the pending signal is taken back before the mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            timespec zero{0, 0};
            while (::sigtimedwait(&set_, nullptr, &zero) > 0) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t set_{};
    sigset_t old_{};
};

}  // namespace

Result<PipedRun> run_piped(const PipedCommand& c, std::string_view input, std::chrono::steady_clock::time_point deadline,
                           const std::stop_token& stop) {
    SigpipeBlock sigpipe;
    Fd in_r, in_w, out_r, out_w, err_r, err_w;
    if (!make_pipe(in_r, in_w) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) return fail(errno_text(errno));

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_r.fd, 0);
    posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);
    if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, c.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args;
    args.push_back(c.program);
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Command envc;
    envc.env = c.env;
    std::vector<std::string> env = child_environment(envc);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, c.program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(errno_text(rc));
    in_r.reset();
    out_w.reset();
    err_w.reset();
    ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);

    PipedRun run;
    run.pid = pid;
    std::size_t written = 0;
    if (input.empty()) in_w.reset();
    bool exited = false;
    int status = 0;
    auto kill_group = [&](PipedEnd why) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.end = why;
        run.exit_status = exit_code(status);
    };
    char buf[65536];
    for (;;) {
        if (stop.stop_requested()) {
            kill_group(PipedEnd::Stopped);
            return run;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            kill_group(PipedEnd::TimedOut);
            return run;
        }
        if (!exited) {
            // The child ended (not reaped yet, so its group id cannot be taken by another process):
            // whatever it left in its group goes with it, and the pipes then reach their end.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
                exited = true;
                ::kill(-pid, SIGKILL);
                in_w.reset();
            }
        }
        if (exited && out_r.fd < 0 && err_r.fd < 0) break;
        pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_r.fd >= 0) fds[out_i = n++] = pollfd{out_r.fd, POLLIN, 0};
        if (err_r.fd >= 0) fds[err_i = n++] = pollfd{err_r.fd, POLLIN, 0};
        if (in_w.fd >= 0) fds[in_i = n++] = pollfd{in_w.fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // Nothing left to read or write: only the child's end is awaited, checked every millisecond.
        const int wait_ms = static_cast<int>(std::min<long long>(left, n == 0 ? 1 : 50));
        const int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            kill_group(PipedEnd::Stopped);
            return fail(errno_text(e));
        }
        auto drain = [&](int idx, Fd& fd, std::string& into) {
            if (idx < 0 || (fds[idx].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
            const ssize_t got = ::read(fd.fd, buf, sizeof buf);
            if (got > 0) {
                into.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                fd.reset();
            }
        };
        drain(out_i, out_r, run.out);
        drain(err_i, err_r, run.err);
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = ::write(in_w.fd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
                if (written == input.size()) in_w.reset();
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                in_w.reset();  // the child closed its input: the rest is not sent
            }
        }
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.end = PipedEnd::Exited;
    run.exit_status = exit_code(status);
    return run;
}

}  // namespace corvane::process
