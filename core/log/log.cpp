#include "core/log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core/time/time.hpp"

namespace corvane::log {
namespace {

namespace fs = std::filesystem;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view kOwnModulePaths[] = {"corvane_desktop_lib", "corvane_agents", "corvane_engine",
                                                "corvane::panic", "corvane::backup"};
constexpr std::string_view kInfoAreas[] = {"orders", "risk", "executor", "desk", "bridge", "alerts"};
constexpr std::string_view kPaddedLevel[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view kLevelColor[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};
constexpr std::string_view kColorReset = "\x1b[0m";
constexpr std::string_view kUnknownTime = "<unknown time>";
constexpr std::size_t kStdoutQueueLines = 16'384;
constexpr std::int64_t kUsPerMs = 1000;

void report(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    (void)!::write(2, line.data(), line.size());
}

void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the lines are lost; logging goes on
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One formatted line on its way to the file and standard output.
struct Item {
    std::string line;
    std::int64_t time_us = 0;
    Level level = Level::Info;
    std::uint32_t level_pos = 0;  // where the padded level starts in `line`
};

// A bounded queue with one consumer thread. A push to a full queue drops the new line.
class LineQueue {
public:
    using Consume = std::function<void(std::vector<Item>&)>;

    LineQueue(std::size_t capacity, Consume consume, bool hold)
        : capacity_(capacity), consume_(std::move(consume)), hold_(hold) {
        thread_ = std::thread([this] { run(); });
    }
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    bool push(Item&& item) {
        std::unique_lock lock(mu_);
        if (closed_ || queued_ >= capacity_) {
            ++dropped_;
            return false;
        }
        pending_.push_back(std::move(item));
        ++queued_;
        ++submitted_;
        bool wake = waiting_;
        lock.unlock();
        if (wake) cv_.notify_one();
        return true;
    }

    // Moves as many items as fit; the rest are dropped.
    void push_batch(std::vector<Item>& items) {
        std::unique_lock lock(mu_);
        for (auto& item : items) {
            if (closed_ || queued_ >= capacity_) {
                ++dropped_;
                continue;
            }
            pending_.push_back(std::move(item));
            ++queued_;
            ++submitted_;
        }
        bool wake = waiting_;
        lock.unlock();
        if (wake) cv_.notify_one();
    }

    bool flush(SteadyTime deadline) {
        std::unique_lock lock(mu_);
        std::uint64_t target = submitted_;
        return done_cv_.wait_until(lock, deadline, [&] { return written_ >= target || exited_; }) &&
               written_ >= target;
    }

    // Stops taking lines, lets the thread write what is queued and waits for it until `deadline`;
    // a thread still busy then (a stuck disk) is left behind.
    bool stop(SteadyTime deadline) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) return false;
            stopping_ = true;
            closed_ = true;
            hold_ = false;
        }
        cv_.notify_all();
        bool exited;
        {
            std::unique_lock lock(mu_);
            exited = done_cv_.wait_until(lock, deadline, [&] { return exited_; });
        }
        if (exited) {
            thread_.join();
        } else {
            thread_.detach();
        }
        return exited;
    }

    void resume() {
        {
            std::lock_guard lock(mu_);
            hold_ = false;
        }
        cv_.notify_all();
    }

    std::uint64_t dropped() {
        std::lock_guard lock(mu_);
        return dropped_;
    }

private:
    void run() {
        std::vector<Item> batch;
        for (;;) {
            {
                std::unique_lock lock(mu_);
                waiting_ = true;
                cv_.wait(lock, [&] { return (!hold_ && !pending_.empty()) || stopping_; });
                waiting_ = false;
                if (pending_.empty()) {
                    exited_ = true;
                    done_cv_.notify_all();
                    return;
                }
                batch.swap(pending_);
            }
            consume_(batch);
            {
                std::lock_guard lock(mu_);
                queued_ -= batch.size();
                written_ += batch.size();
            }
            done_cv_.notify_all();
            batch.clear();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable done_cv_;
    std::vector<Item> pending_;
    std::size_t capacity_;
    std::size_t queued_ = 0;  // waiting plus being written
    std::uint64_t submitted_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;
    Consume consume_;
    bool hold_;
    bool waiting_ = false;
    bool closed_ = false;
    bool stopping_ = false;
    bool exited_ = false;
    std::thread thread_;
};

// The file and standard-output sinks of one init.
class Logger {
public:
    Logger(fs::path dir, Options options) : dir_(std::move(dir)), options_(std::move(options)) {
        if (!options_.file_age) options_.file_age = file_age_ns;
        if (options_.color) {
            color_ = *options_.color;
        } else {
            const char* no_color = std::getenv("NO_COLOR");
            color_ = !(no_color && *no_color);
        }
        if (options_.keep_files < 1) options_.keep_files = 1;

        if (options_.to_stdout) {
            out_q_ = std::make_unique<LineQueue>(
                options_.file ? kStdoutQueueLines : options_.queue_capacity,
                [this](std::vector<Item>& batch) { write_stdout(batch); }, !options_.file && options_.hold_writer);
        }
        if (options_.file && open_first_file()) {
            file_q_ = std::make_unique<LineQueue>(
                options_.queue_capacity, [this](std::vector<Item>& batch) { write_file(batch); },
                options_.hold_writer);
        }
    }

    std::int64_t now() const { return options_.now_us ? options_.now_us() : now_us(); }

    void submit(Level level, std::string_view target, std::string_view message, std::int64_t time_us) {
        LineQueue* q = file_q_ ? file_q_.get() : out_q_.get();
        if (!q) return;
        Item item;
        item.line = format_line(level, target, message, time_us);
        item.time_us = time_us;
        item.level = level;
        item.level_pos = static_cast<std::uint32_t>(item.line[0] == '<' ? kUnknownTime.size() + 1 : 28);
        q->push(std::move(item));
    }

    bool flush(SteadyTime deadline) {
        bool ok = true;
        if (file_q_) ok = file_q_->flush(deadline) && ok;
        if (out_q_) ok = out_q_->flush(deadline) && ok;
        return ok;
    }

    void stop(SteadyTime deadline) {
        bool file_done = !file_q_ || file_q_->stop(deadline);
        if (out_q_) out_q_->stop(deadline);
        if (!file_done) return;  // a writer left behind keeps its file
        std::lock_guard lock(file_mu_);
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void resume() {
        if (file_q_) file_q_->resume();
        if (out_q_) out_q_->resume();
    }

    std::uint64_t dropped() {
        if (file_q_) return file_q_->dropped();
        return out_q_ ? out_q_->dropped() : 0;
    }

    std::optional<fs::path> current_file() {
        std::lock_guard lock(file_mu_);
        if (fd_ < 0) return std::nullopt;
        return current_;
    }

    Logger* retired_next = nullptr;

private:
    bool open_first_file() {
        std::error_code ec;
        fs::create_directories(dir_, ec);
        std::int64_t t = now();
        prune_logs(dir_, options_.keep_files, options_.file_age);
        int fd = open_for(t);
        if (fd < 0) return false;
        std::lock_guard lock(file_mu_);
        fd_ = fd;
        current_ = dir_ / log_file_name(t / kUsPerMs);
        next_rotation_us_ = next_utc_day_start_ms(t / kUsPerMs) * kUsPerMs;
        return true;
    }

    int open_for(std::int64_t time_us) {
        auto path = dir_ / log_file_name(time_us / kUsPerMs);
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            std::error_code ec;
            fs::create_directories(dir_, ec);
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        }
        return fd;
    }

    void rotate(std::int64_t time_us) {
        next_rotation_us_ = next_utc_day_start_ms(time_us / kUsPerMs) * kUsPerMs;
        prune_logs(dir_, options_.keep_files, options_.file_age);
        int fd = open_for(time_us);
        if (fd < 0) {
            report(fmt::format("could not open the log file {}: {}",
                               (dir_ / log_file_name(time_us / kUsPerMs)).string(), std::strerror(errno)));
            return;  // keep writing to the old file until the next rotation time
        }
        std::lock_guard lock(file_mu_);
        ::close(fd_);
        fd_ = fd;
        current_ = dir_ / log_file_name(time_us / kUsPerMs);
    }

    void write_file(std::vector<Item>& batch) {
        buf_.clear();
        for (const auto& item : batch) {
            if (item.time_us >= next_rotation_us_) {
                write_all(fd_, buf_);
                buf_.clear();
                rotate(item.time_us);
            }
            buf_ += item.line;
        }
        write_all(fd_, buf_);
        if (out_q_) out_q_->push_batch(batch);
    }

    void write_stdout(std::vector<Item>& batch) {
        out_buf_.clear();
        for (const auto& item : batch) {
            if (!color_) {
                out_buf_ += item.line;
                continue;
            }
            std::string_view line = item.line;
            std::size_t at = item.level_pos;
            out_buf_.append(line.substr(0, at));
            out_buf_ += kLevelColor[static_cast<int>(item.level)];
            out_buf_.append(line.substr(at, 5));
            out_buf_ += kColorReset;
            out_buf_.append(line.substr(at + 5));
        }
        if (options_.stdout_write) {
            options_.stdout_write(out_buf_);
        } else {
            write_all(1, out_buf_);
        }
    }

    fs::path dir_;
    Options options_;
    bool color_ = true;
    std::mutex file_mu_;  // guards fd_ and current_ against current_file(); written by the writer only
    int fd_ = -1;
    fs::path current_;
    std::int64_t next_rotation_us_ = 0;
    std::string buf_;
    std::string out_buf_;
    std::unique_ptr<LineQueue> file_q_;
    std::unique_ptr<LineQueue> out_q_;
};

// Process-wide state. Loggers and sink slots are never freed: a thread that loaded a pointer just
// before a stop may still use it, and nothing may be torn down under a thread at process exit.
std::atomic<Logger*> g_logger{nullptr};
std::atomic<Logger*> g_retired{nullptr};
std::mutex g_init_mu;

struct SinkSlot {
    std::atomic<bool> active{true};
    int id = 0;
    SinkSlot* retired_next = nullptr;
    SinkFilter accepts = nullptr;
    Sink sink;
};
// A removed sink's place is taken by the next one added; its slot object is left alive for a
// thread that may still be calling it.
constexpr int kMaxSinks = 64;
std::atomic<SinkSlot*> g_slots[kMaxSinks];
std::atomic<int> g_slot_count{0};  // places in use, removed ones included
int g_next_sink_id = 0;             // guarded by g_slot_mu
SinkSlot* g_retired_slots = nullptr;  // guarded by g_slot_mu; kept, never freed
std::mutex g_slot_mu;
thread_local bool t_in_sink = false;

bool starts_with_any(std::string_view target, std::span<const std::string_view> prefixes) {
    for (auto p : prefixes)
        if (target.starts_with(p)) return true;
    return false;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

bool is_own_module_path(std::string_view target) {
    return !target.empty() && target[0] == 'c' && starts_with_any(target, kOwnModulePaths);
}

bool passes_file_filter(Level level, std::string_view target) {
    if (level >= Level::Warn) return true;
    if (level < Level::Info || target.empty()) return false;
    // INFO: the directives, looked up by first letter.
    switch (target[0]) {
        case 'c': return starts_with_any(target, kOwnModulePaths);
        case 'o': return target.starts_with(kInfoAreas[0]);
        case 'r': return target.starts_with(kInfoAreas[1]);
        case 'e': return target.starts_with(kInfoAreas[2]);
        case 'd': return target.starts_with(kInfoAreas[3]);
        case 'b': return target.starts_with(kInfoAreas[4]);
        case 'a': return target.starts_with(kInfoAreas[5]);
        default: return false;
    }
}

bool enabled(Level level, std::string_view target) {
    // With the logger running the filtered lines go to its sinks, before (or after) it to stderr.
    if (passes_file_filter(level, target)) return true;
    int n = g_slot_count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        SinkSlot* slot = g_slots[i].load(std::memory_order_acquire);
        if (slot && slot->active.load(std::memory_order_relaxed) && (!slot->accepts || slot->accepts(level, target)))
            return true;
    }
    return false;
}

void write(Level level, std::string_view target, std::string message) {
    Logger* logger = g_logger.load(std::memory_order_acquire);
    std::int64_t t = logger ? logger->now() : now_us();
    if (passes_file_filter(level, target)) {
        if (logger) {
            logger->submit(level, target, message, t);
        } else {
            auto line = format_line(level, target, message, t);
            write_all(2, line);
        }
    }

    int n = g_slot_count.load(std::memory_order_acquire);
    if (n == 0 || t_in_sink) return;
    Event event{level, target, message, t < 0 ? 0 : t / kUsPerMs};
    t_in_sink = true;
    for (int i = 0; i < n; ++i) {
        SinkSlot* slot = g_slots[i].load(std::memory_order_acquire);
        if (!slot || !slot->active.load(std::memory_order_acquire)) continue;
        if (slot->accepts && !slot->accepts(level, target)) continue;
        try {
            slot->sink(event);
        } catch (...) {
            // A sink never fails towards the caller.
        }
    }
    t_in_sink = false;
}

std::string format_line(Level level, std::string_view target, std::string_view message, std::int64_t epoch_us) {
    std::string line;
    line.reserve(27 + 7 + target.size() + 2 + message.size() + 1);
    if (epoch_us >= 0 && epoch_us < 253402300800000000LL) {  // before year 10000
        char buf[27];
        line.append(buf, rfc3339_micros_into(buf, epoch_us));
    } else {
        line += kUnknownTime;
    }
    line.push_back(' ');
    line += kPaddedLevel[static_cast<int>(level)];
    line.push_back(' ');
    line += target;
    line += ": ";
    line += message;
    line.push_back('\n');
    return line;
}

std::string log_file_name(std::int64_t epoch_ms) { return "corvane." + utc_date_text(epoch_ms) + ".log"; }

std::optional<std::int64_t> file_age_ns(const fs::path& file) {
    struct statx st {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    auto ns = [](const struct statx_timestamp& ts) {
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    };
    if (st.stx_mask & STATX_BTIME) return ns(st.stx_btime);
    if (st.stx_mask & STATX_MTIME) return ns(st.stx_mtime);
    return std::nullopt;
}

std::size_t prune_logs(const fs::path& dir, std::size_t keep, const FileAgeFn& age) {
    if (keep < 1) keep = 1;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        report(fmt::format("could not read the logs folder {}: {}", dir.string(), ec.message()));
        return 0;
    }
    struct Found {
        std::int64_t age;
        fs::path path;
    };
    std::vector<Found> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec) || entry.is_symlink(type_ec)) continue;
        auto name = entry.path().filename().string();
        if (!name.starts_with("corvane") || !name.ends_with("log")) continue;
        auto a = age ? age(entry.path()) : file_age_ns(entry.path());
        if (!a) continue;
        files.push_back({*a, entry.path()});
    }
    if (files.size() < keep) return 0;
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) {
        return a.age != b.age ? a.age < b.age : a.path < b.path;
    });
    std::size_t surplus = files.size() - (keep - 1);
    std::size_t deleted = 0;
    for (std::size_t i = 0; i < surplus; ++i) {
        std::error_code rm;
        if (fs::remove(files[i].path, rm)) {
            ++deleted;
        } else if (rm) {
            report(fmt::format("could not delete the old log file {}: {}", files[i].path.string(), rm.message()));
        }
    }
    return deleted;
}

bool init(const fs::path& logs_dir, Options options) {
    std::lock_guard lock(g_init_mu);
    if (g_logger.load(std::memory_order_acquire) != nullptr) return false;
    auto* logger = new Logger(logs_dir, std::move(options));
    g_logger.store(logger, std::memory_order_release);
    // Any normal exit writes what is still queued (bounded), not only the quit path.
    static const bool at_exit = [] { return std::atexit([] { flush_and_stop(); }) == 0; }();
    (void)at_exit;
    return true;
}

bool init_logging(const fs::path& data_dir) { return init(data_dir / "logs"); }

bool running() { return g_logger.load(std::memory_order_acquire) != nullptr; }

bool flush(std::chrono::milliseconds timeout) {
    Logger* logger = g_logger.load(std::memory_order_acquire);
    if (!logger) return true;
    return logger->flush(std::chrono::steady_clock::now() + timeout);
}

void flush_and_stop(std::chrono::milliseconds timeout) {
    std::lock_guard lock(g_init_mu);
    Logger* logger = g_logger.exchange(nullptr, std::memory_order_acq_rel);
    if (!logger) return;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    logger->flush(deadline);
    logger->stop(std::max(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    logger->retired_next = g_retired.load(std::memory_order_relaxed);
    g_retired.store(logger, std::memory_order_release);
}

std::uint64_t dropped_lines() {
    Logger* logger = g_logger.load(std::memory_order_acquire);
    return logger ? logger->dropped() : 0;
}

std::optional<fs::path> current_file() {
    Logger* logger = g_logger.load(std::memory_order_acquire);
    return logger ? logger->current_file() : std::nullopt;
}

void resume_writer() {
    if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->resume();
}

int add_sink(SinkFilter accepts, Sink sink) {
    std::lock_guard lock(g_slot_mu);
    int n = g_slot_count.load(std::memory_order_relaxed);
    int place = -1;
    for (int i = 0; i < n && place < 0; ++i) {
        SinkSlot* old = g_slots[i].load(std::memory_order_relaxed);
        if (!old || !old->active.load(std::memory_order_relaxed)) place = i;
    }
    if (place < 0) {
        if (n >= kMaxSinks) return -1;
        place = n;
    }
    auto* slot = new SinkSlot;
    slot->id = ++g_next_sink_id;
    slot->accepts = accepts;
    slot->sink = std::move(sink);
    if (SinkSlot* old = g_slots[place].exchange(slot, std::memory_order_acq_rel)) {
        old->retired_next = g_retired_slots;
        g_retired_slots = old;
    }
    if (place == n) g_slot_count.store(n + 1, std::memory_order_release);
    return slot->id;
}

void remove_sink(int id) {
    std::lock_guard lock(g_slot_mu);
    int n = g_slot_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        SinkSlot* slot = g_slots[i].load(std::memory_order_relaxed);
        if (slot && slot->id == id) slot->active.store(false, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------------

Capture::Capture(SinkFilter accepts) {
    id_ = add_sink(accepts, [this](const Event& e) {
        std::lock_guard lock(mu_);
        lines_.push_back({e.level, std::string(e.target), std::string(e.message), e.time_ms});
    });
}

Capture::~Capture() { remove_sink(id_); }

std::vector<Capture::Line> Capture::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

std::string Capture::text() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += fmt::format("{} {}: {}\n", level_name(l.level), l.target, l.message);
    return out;
}

bool Capture::contains(std::string_view text) const { return this->text().find(text) != std::string::npos; }

void Capture::clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

}  // namespace corvane::log
