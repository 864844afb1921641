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

}  // namespace corvane::process
