#pragma once
// Running the real corvane program in tests: a temporary root with its own run and home folders,
// the child's environment and arguments, spawning with stdout/stderr sent to files, waiting for its
// exit or its gateway.json, and polling until a condition holds. Test-only: included by app tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::test_support {

// The whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Waits for a child; its exit status (128 + signal when killed), or -1 when it did not end in time.
inline int wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Polls until pred holds (bounded); whether it did.
template <class F>
bool eventually(F pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A fresh /tmp/<prefix>-XXXXXX with "run" (0700, the runtime folder) and "home" below it.
inline std::filesystem::path make_process_root(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    std::filesystem::path root = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(root / "home");
    ::chmod((root / "run").c_str(), 0700);
    return root;
}

// Kills a child and reaps it; pid becomes -1.
inline void kill_and_reap(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// The child's environment: offline, its own runtime folder and home, a plain PATH, no colours.
// Each "KEY=value" of extra replaces the entry with that key or is added.
inline std::vector<std::string> process_env(const std::filesystem::path& root,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"CORVANE_OFFLINE=1", "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                    "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin", "NO_COLOR=1"};
    for (const auto& e : extra) {
        auto key = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.starts_with(key); });
        env.push_back(e);
    }
    return env;
}

#ifdef CORVANE_BIN
// corvane headless on the data folder with both ports chosen by the system, then extra.
inline std::vector<std::string> corvane_args(const std::filesystem::path& data,
                                             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {CORVANE_BIN, "--headless", "--data-dir", data.string(), "--gateway-port", "0",
                                     "--bridge-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
#endif

// Where the child's standard output or error goes: a file (appended to, or emptied first) or, with
// an empty path, the test's own.
struct Output {
    std::filesystem::path path;
    bool truncate = false;
};

// Starts args[0] with args and env; the child's pid, or -1 when it could not be started.
inline pid_t spawn_process(std::vector<std::string> args, std::vector<std::string> env, const Output& out,
                           const Output& err) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    auto redirect = [&](int fd, const Output& o) {
        if (o.path.empty()) return;
        posix_spawn_file_actions_addopen(&fa, fd, o.path.c_str(), O_WRONLY | O_CREAT | (o.truncate ? O_TRUNC : O_APPEND),
                                         0600);
    };
    redirect(1, out);
    redirect(2, err);
    pid_t child = 0;
    int rc = ::posix_spawn(&child, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? child : -1;
}

// The gateway.json a started corvane published: its port and the windows' tokens.
struct Gateway {
    Json doc;
    std::uint16_t port = 0;

    std::string token(const std::string& label) const {
        std::string url = doc["windows"][label];
        return url.substr(url.find("token=") + 6);
    }
    net::Headers bearer(const std::string& label) const { return {{"Authorization", "Bearer " + token(label)}}; }
};

// Waits until the child pid has written data/gateway.json; fails the test when the child ends first
// (showing its standard error) or when the limit passes.
inline void wait_gateway(const std::filesystem::path& data, pid_t pid, const std::filesystem::path& stderr_file,
                         Gateway& out, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto doc = parse_json(read_file(data / "gateway.json"));
        if (doc && doc->is_object() && (*doc)["pid"] == pid) {
            out.doc = *doc;
            break;
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "corvane ended: " << read_file(stderr_file);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no gateway.json";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string url = out.doc["url"];
    out.port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

// Open descriptors of a process.
inline std::size_t open_descriptors(pid_t pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// A "Name:   value kB" line of /proc/<pid>/status, in kB (0 when absent).
inline std::int64_t proc_status_kb(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::stoll(line.substr(name.size() + 1));
    }
    return 0;
}

}  // namespace corvane::test_support
