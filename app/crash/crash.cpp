#include "app/crash/crash.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/entry/config.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "platform/notify/desktop_notify.hpp"

namespace corvane::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCrashTarget = "corvane_desktop_lib::crash";

// Published once by prepare_crash_folder; read by the hooks (also from a signal handler, so the
// path is kept as a fixed C string too).
std::atomic<bool> g_published{false};
std::mutex g_folder_mutex;
fs::path g_folder;
char g_panic_path[4096];
std::atomic<bool> g_in_fatal{false};

std::string json_string(std::string_view s) { return to_json(Json(std::string(s))); }

void write_file_replacing(const fs::path& path, std::string_view text, mode_t mode = 0644) {
    fs::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    if (left == 0) {
        std::error_code ec;
        fs::rename(tmp, path, ec);
    } else {
        ::unlink(tmp.c_str());
    }
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string thread_name() {
    if (::gettid() == ::getpid()) return "main";
    char name[32] = {0};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != 0) {
        // A thread that never set a name carries the program's name; treat it as unnamed.
        std::string n(name);
        if (n != std::string_view(program_invocation_short_name).substr(0, 15)) return n;
    }
    return "unnamed";
}

std::string capture_backtrace() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += fmt::format("{:4}: {}\n", i, symbols ? symbols[i] : "?");
    }
    std::free(symbols);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Fatal signals: an async-signal-safe record of the signal, then the default action.
void write_all(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void write_str(int fd, const char* s) { write_all(fd, s, std::strlen(s)); }
void write_int(int fd, long long v) {
    char buf[32];
    char* p = buf + sizeof buf;
    bool neg = v < 0;
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (neg) *--p = '-';
    write_all(fd, p, static_cast<size_t>(buf + sizeof buf - p));
}

void fatal_signal_handler(int sig) {
    if (!g_in_fatal.exchange(true) && g_published.load()) {
        int fd = ::open(g_panic_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            struct timespec ts {};
            ::clock_gettime(CLOCK_REALTIME, &ts);
            long long ms = ts.tv_sec < 0 ? 0 : static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
            write_str(fd, "time_ms: ");
            write_int(fd, ms);
            write_str(fd, "\nversion: ");
            write_all(fd, kAppVersion.data(), kAppVersion.size());
            write_str(fd, "\nthread: ");
            char name[17] = {0};
            if (::gettid() == ::getpid()) {
                write_str(fd, "main");
            } else if (::prctl(PR_GET_NAME, name) == 0 && name[0] != 0) {
                write_str(fd, name);
            } else {
                write_str(fd, "unnamed");
            }
            write_str(fd, "\npanicked at signal ");
            write_int(fd, sig);
            write_str(fd, ":\nfatal signal ");
            write_str(fd, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
            write_str(fd, "\n\n");
            void* frames[64];
            int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            ::close(fd);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void terminate_handler() {
    std::string description;
    if (auto e = std::current_exception()) {
        description = panic_description(e, std::source_location::current());
    } else {
        description = panic_description("terminate called without an active exception", std::source_location::current());
    }
    report_panic(description);
    g_in_fatal = true;  // the abort below must not overwrite the record
    std::abort();
}

}  // namespace

std::string running_marker_json(const RunningMarker& m) {
    return fmt::format(R"({{"version":{},"started_ms":{},"pid":{}}})", json_string(m.version), m.started_ms, m.pid);
}

std::optional<RunningMarker> read_running_marker(std::string_view text) {
    auto v = parse_json(text);
    if (!v || !v->is_object()) return std::nullopt;
    auto version = v->find("version");
    auto started = v->find("started_ms");
    auto pid = v->find("pid");
    if (version == v->end() || !version->is_string()) return std::nullopt;
    if (started == v->end() || !started->is_number_integer()) return std::nullopt;
    if (pid == v->end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    return RunningMarker{version->get<std::string>(), started->get<std::int64_t>(),
                         static_cast<std::uint32_t>(pid->get<std::uint64_t>())};
}

std::string unexpected_close_json(const UnexpectedClose& u) {
    return fmt::format(R"({{"version":{},"started_ms":{},"found_ms":{},"panic":{}}})", json_string(u.version),
                       u.started_ms, u.found_ms, u.panic ? json_string(*u.panic) : std::string("null"));
}

void prepare_crash_folder(const fs::path& data_dir) {
    fs::path dir = data_dir / "crash";
    std::error_code ec;
    fs::create_directories(dir, ec);
    {
        std::lock_guard lock(g_folder_mutex);
        if (g_published) return;
        g_folder = dir;
        std::string p = (dir / "last-panic.txt").string();
        std::snprintf(g_panic_path, sizeof g_panic_path, "%s", p.c_str());
        g_published = true;
    }
    std::set_terminate(terminate_handler);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction sa {};
        sa.sa_handler = fatal_signal_handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
        ::sigaction(sig, &sa, nullptr);
    }
}

std::optional<fs::path> crash_folder() {
    std::lock_guard lock(g_folder_mutex);
    if (!g_published) return std::nullopt;
    return g_folder;
}

std::optional<UnexpectedClose> check_previous_run(const fs::path& crash_dir, std::string_view version,
                                                  std::int64_t now_ms, std::uint32_t pid) {
    std::optional<UnexpectedClose> record;
    if (auto text = read_text(crash_dir / "running.json")) {
        if (auto m = read_running_marker(*text); m && m->version == version) {
            UnexpectedClose u{m->version, m->started_ms, now_ms, std::nullopt};
            if (auto panic = read_text(crash_dir / "last-panic.txt")) {
                std::string_view first(*panic);
                first = first.substr(0, first.find('\n'));
                if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
                constexpr std::string_view kPrefix = "time_ms: ";
                if (first.starts_with(kPrefix)) {
                    std::string_view digits = text::trim(first.substr(kPrefix.size()));
                    if (digits.starts_with('+')) digits.remove_prefix(1);
                    std::int64_t t = 0;
                    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), t);
                    bool whole = ec == std::errc() && end == digits.data() + digits.size();
                    if (whole && t >= m->started_ms) u.panic = *panic;
                }
            }
            record = std::move(u);
        }
    }
    write_file_replacing(crash_dir / "running.json", running_marker_json({std::string(version), now_ms, pid}));
    if (record) write_file_replacing(crash_dir / "last-unexpected.json", unexpected_close_json(*record));
    return record;
}

void clear_running_marker() {
    auto dir = crash_folder();
    if (!dir) return;
    std::error_code ec;
    fs::remove(*dir / "running.json", ec);
}

std::string panic_description(std::string_view message, const std::source_location& where) {
    std::string s = fmt::format("panicked at {}:{}:{}", where.file_name(), where.line(), where.column());
    if (!message.empty()) {
        s += ":\n";
        s += message;
    }
    return s;
}

std::string panic_description(std::exception_ptr payload, const std::source_location& caught_at) {
    if (payload) {
        try {
            std::rethrow_exception(payload);
        } catch (const Panic& p) {
            return panic_description(p.what(), p.where());
        } catch (const std::exception& e) {
            return panic_description(e.what(), caught_at);
        } catch (const std::string& s) {
            return panic_description(s, caught_at);
        } catch (const char* s) {
            return panic_description(s ? s : "", caught_at);
        } catch (...) {
        }
    }
    return panic_description("", caught_at);
}

std::string last_panic_text(std::int64_t time_ms, std::string_view version, std::string_view thread,
                            std::string_view description, std::string_view backtrace) {
    return fmt::format("time_ms: {}\nversion: {}\nthread: {}\n{}\n\n{}\n", time_ms, version, thread, description,
                       backtrace);
}

void report_panic(std::string_view description) {
    if (auto dir = crash_folder()) {
        auto text = last_panic_text(std::max<std::int64_t>(now_ms(), 0), kAppVersion, thread_name(), description,
                                    capture_backtrace());
        write_file_replacing(*dir / "last-panic.txt", text);
    }
    LOG_ERROR("corvane::panic", "Internal error: {}", description);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(description.size()), description.data());
}

std::string unexpected_close_text(const UnexpectedClose& u) {
    std::string when;
    std::time_t secs = static_cast<std::time_t>(u.started_ms / 1000);
    std::tm tm{};
    if (u.started_ms >= 0 && localtime_r(&secs, &tm)) {
        char buf[64];
        if (std::strftime(buf, sizeof buf, "%a %d %b %H:%M", &tm) > 0) when = buf;
    }
    std::string detail;
    std::vector<std::string_view> lines;
    if (u.panic) {
        std::string_view rest(*u.panic);
        while (true) {
            auto nl = rest.find('\n');
            lines.push_back(rest.substr(0, nl));
            if (nl == std::string_view::npos) break;
            rest.remove_prefix(nl + 1);
        }
        if (!lines.empty() && lines.back().empty() && u.panic->ends_with('\n')) lines.pop_back();
    }
    if (lines.size() >= 4) {
        std::string joined(lines[3]);
        joined += ' ';
        if (lines.size() >= 5) joined += lines[4];
        detail = fmt::format(" It stopped on an internal error: {}.", text::truncate_chars(joined, 200));
    } else {
        detail = " No error was recorded: it may have been closed from the Task Manager, or the computer shut down or "
                 "lost power.";
    }
    return fmt::format(
        "The run that started {} ended without closing properly.{} While the app was closed, auto mode, the daily "
        "loss limit and the stop watch weren't running; stops already at the broker still worked. Check your open "
        "trades. Help \u2192 Health checks \u2192 Report a problem sends us the details.",
        when, detail);
}

Status start_failed(const fs::path& data_dir, std::string message) {
    LOG_ERROR("corvane_desktop_lib::startup", "{}", message);
    show_start_failure(data_dir, message);
    return fail_code(std::string(kStartFailedCode), std::move(message));
}

void show_start_failure(const fs::path& data_dir, std::string_view message) {
    std::fprintf(stderr, "%.*s\n\n%.*s\n", static_cast<int>(kStartFailureTitle.size()), kStartFailureTitle.data(),
                 static_cast<int>(message.size()), message.data());
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    write_file_replacing(data_dir / "start-failure.txt", fmt::format("{}\n\n{}\n", kStartFailureTitle, message),
                         0600);
    notify::show_desktop_notification(kStartFailureTitle, message, true);
}

}  // namespace corvane::app
