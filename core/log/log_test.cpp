#include "core/log/log.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/time/time.hpp"

namespace corvane::log {
namespace {

namespace fs = std::filesystem;

// 2026-03-09T14:05:07.123456Z
constexpr std::int64_t kT0 = 1773065107123456;
constexpr std::int64_t kDayUs = 86'400'000'000;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("corvane-log-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        logs_ = dir_ / "logs";
    }
    void TearDown() override {
        flush_and_stop();
        fs::remove_all(dir_);
    }

    // Options with a hand-moved clock and captured standard output.
    Options options() {
        Options o;
        o.now_us = [this] { return now_.load(); };
        o.stdout_write = [this](std::string_view s) {
            std::lock_guard lock(out_mu_);
            out_.append(s);
        };
        o.color = false;
        return o;
    }
    std::string captured() {
        std::lock_guard lock(out_mu_);
        return out_;
    }

    static inline int counter_ = 0;
    fs::path dir_;
    fs::path logs_;
    std::atomic<std::int64_t> now_{kT0};
    std::mutex out_mu_;
    std::string out_;
};

TEST(LogFilter, DirectiveTable) {
    struct Case {
        Level level;
        const char* target;
        bool written;
    };
    const Case cases[] = {
        {Level::Info, "corvane_desktop_lib::settings", true},
        {Level::Info, "corvane_engine::queue", true},
        {Level::Info, "corvane_agents::journal", true},
        {Level::Info, "corvane::panic", true},
        {Level::Info, "corvane::backup", true},
        {Level::Info, "corvane::other", false},
        {Level::Debug, "corvane_desktop_lib::settings", false},
        {Level::Info, "orders", true},
        {Level::Info, "risk", true},
        {Level::Info, "executor", true},
        {Level::Info, "desk", true},
        {Level::Info, "bridge", true},
        {Level::Info, "alerts", true},
        {Level::Info, "journal", false},
        {Level::Info, "health", false},
        {Level::Info, "notify", false},
        {Level::Info, "radar", false},
        {Level::Warn, "journal", true},
        {Level::Error, "radar", true},
        {Level::Info, "hyper::client", false},
        {Level::Warn, "hyper::client", true},
        {Level::Trace, "orders", false},
        {Level::Info, "riskmodel", true},  // a directive applies to every target beginning with it
    };
    for (const auto& c : cases)
        EXPECT_EQ(passes_file_filter(c.level, c.target), c.written) << level_name(c.level) << " " << c.target;
}

TEST(LogFormat, LineForm) {
    EXPECT_EQ(format_line(Level::Info, "corvane_desktop_lib::settings", "loaded", kT0),
              "2026-03-09T14:05:07.123456Z  INFO corvane_desktop_lib::settings: loaded\n");
    EXPECT_EQ(format_line(Level::Warn, "journal", "", kT0), "2026-03-09T14:05:07.123456Z  WARN journal: \n");
    EXPECT_EQ(format_line(Level::Error, "x", "m", 0), "1970-01-01T00:00:00.000000Z ERROR x: m\n");
    EXPECT_EQ(format_line(Level::Trace, "x", "m", -5), "<unknown time> TRACE x: m\n");
    EXPECT_EQ(log_file_name(kT0 / 1000), "corvane.2026-03-09.log");
}

TEST_F(LogTest, WritesFilteredLinesToTodaysFileAndStdout) {
    ASSERT_TRUE(init(logs_, options()));
    EXPECT_FALSE(init(logs_, options()));  // a second set-up does nothing
    LOG_INFO("corvane_desktop_lib::settings", "loaded {} sections", 21);
    LOG_INFO("journal", "not written");
    LOG_WARN("journal", "written {}", "too");
    LOG_DEBUG("orders", "never");
    ASSERT_TRUE(flush());
    auto file = logs_ / "corvane.2026-03-09.log";
    EXPECT_EQ(current_file(), file);
    std::string want =
        "2026-03-09T14:05:07.123456Z  INFO corvane_desktop_lib::settings: loaded 21 sections\n"
        "2026-03-09T14:05:07.123456Z  WARN journal: written too\n";
    EXPECT_EQ(read_file(file), want);
    EXPECT_EQ(captured(), want);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A restart on the same UTC day appends to the same file.
    flush_and_stop();
    ASSERT_TRUE(init(logs_, options()));
    LOG_ERROR("corvane_engine::queue", "again");
    flush_and_stop();
    EXPECT_EQ(read_file(file), want + "2026-03-09T14:05:07.123456Z ERROR corvane_engine::queue: again\n");
}

TEST_F(LogTest, RotatesAtUtcMidnightAndPrunesToThirteenFirst) {
    fs::create_directories(logs_);
    // 14 older log files with known ages, plus files pruning must never touch.
    std::map<std::string, std::int64_t> ages;
    for (int i = 0; i < 13; ++i) {
        auto name = fmt::format("corvane.2026-02-{:02}.log", i + 1);
        std::ofstream(logs_ / name) << "old";
        ages[name] = 100 + i;
    }
    std::ofstream(logs_ / "notes.log") << "keep";
    std::ofstream(logs_ / "corvane.txt") << "keep";
    ages["notes.log"] = 1;
    ages["corvane.txt"] = 1;
    auto o = options();
    o.file_age = [&ages](const fs::path& p) -> std::optional<std::int64_t> {
        auto it = ages.find(p.filename().string());
        if (it == ages.end()) return 1000;  // files made by the logger: newest
        return it->second;
    };
    // 13 old files: no pruning at start; today's file makes 14.
    now_ = kT0 - (kT0 % kDayUs) + kDayUs - 1;  // 2026-03-09T23:59:59.999999Z
    ASSERT_TRUE(init(logs_, o));
    LOG_WARN("risk", "before midnight");
    ASSERT_TRUE(flush());
    EXPECT_TRUE(fs::exists(logs_ / "corvane.2026-02-01.log"));

    now_ = now_ + 2;  // 2026-03-10T00:00:00.000001Z
    LOG_WARN("risk", "after midnight");
    ASSERT_TRUE(flush());
    EXPECT_EQ(read_file(logs_ / "corvane.2026-03-09.log"), "2026-03-09T23:59:59.999999Z  WARN risk: before midnight\n");
    EXPECT_EQ(read_file(logs_ / "corvane.2026-03-10.log"), "2026-03-10T00:00:00.000001Z  WARN risk: after midnight\n");
    EXPECT_EQ(current_file(), logs_ / "corvane.2026-03-10.log");
    // The oldest was deleted so that 13 remained before the new day's file was created.
    EXPECT_FALSE(fs::exists(logs_ / "corvane.2026-02-01.log"));
    EXPECT_TRUE(fs::exists(logs_ / "corvane.2026-02-02.log"));
    EXPECT_TRUE(fs::exists(logs_ / "notes.log"));
    EXPECT_TRUE(fs::exists(logs_ / "corvane.txt"));
    EXPECT_EQ(names_in(logs_).size(), 16u);  // 14 log files + 2 others
}

TEST_F(LogTest, PruningRule) {
    std::map<std::string, std::optional<std::int64_t>> ages;
    auto make = [&](const std::string& name, std::optional<std::int64_t> age) {
        std::ofstream(dir_ / name) << "x";
        ages[name] = age;
    };
    for (int i = 0; i < 14; ++i) make(fmt::format("corvane.2026-01-{:02}.log", i + 10), 1000 + i);
    make("corvane-notes.log", 5);  // counts as a log file: oldest, goes first
    make("corvane.unreadable.log", std::nullopt);  // age cannot be read: left alone
    make("notes.log", 0);
    make("corvane.txt", 0);
    fs::create_directories(dir_ / "corvane.dir.log");
    fs::create_symlink(dir_ / "corvane.2026-01-10.log", dir_ / "corvane.link.log");
    ages["corvane.link.log"] = 0;
    auto age = [&](const fs::path& p) { return ages[p.filename().string()]; };

    EXPECT_EQ(prune_logs(dir_, 14, age), 2u);  // 15 counted, 13 remain
    auto left = names_in(dir_);
    EXPECT_EQ(std::count(left.begin(), left.end(), "corvane-notes.log"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), "corvane.2026-01-10.log"), 0);
    for (auto keep : {"corvane.2026-01-11.log", "corvane.unreadable.log", "notes.log", "corvane.txt",
                      "corvane.dir.log", "corvane.link.log"})
        EXPECT_EQ(std::count(left.begin(), left.end(), keep), 1) << keep;
    // Fewer than 14: nothing deleted.
    EXPECT_EQ(prune_logs(dir_, 14, age), 0u);
    // A folder that cannot be read is reported and nothing happens.
    EXPECT_EQ(prune_logs(dir_ / "missing", 14, age), 0u);
}

TEST_F(LogTest, FileAgeFallsBackToModificationTime) {
    std::ofstream(dir_ / "corvane.a.log") << "x";
    auto age = file_age_ns(dir_ / "corvane.a.log");
    ASSERT_TRUE(age.has_value());
    EXPECT_GT(*age, 1'600'000'000LL * 1'000'000'000);
    EXPECT_FALSE(file_age_ns(dir_ / "missing.log"));
}

TEST_F(LogTest, FullQueueDropsTheNewLine) {
    auto o = options();
    o.queue_capacity = 3;
    o.hold_writer = true;
    ASSERT_TRUE(init(logs_, o));
    for (int i = 0; i < 5; ++i) LOG_WARN("orders", "line {}", i);
    EXPECT_EQ(dropped_lines(), 2u);
    resume_writer();
    ASSERT_TRUE(flush());
    auto text = read_file(logs_ / "corvane.2026-03-09.log");
    EXPECT_NE(text.find("line 2\n"), std::string::npos);
    EXPECT_EQ(text.find("line 3"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST_F(LogTest, FlushAndStopWritesEverythingQueued) {
    auto o = options();
    o.to_stdout = false;
    ASSERT_TRUE(init(logs_, o));
    for (int i = 0; i < 20000; ++i) LOG_INFO("executor", "line {}", i);
    flush_and_stop();
    EXPECT_FALSE(running());
    auto text = read_file(logs_ / "corvane.2026-03-09.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
    EXPECT_NE(text.find("line 19999\n"), std::string::npos);
    // After the stop the file is left alone and lines go to stderr.
    testing::internal::CaptureStderr();
    LOG_ERROR("orders", "late");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(" ERROR orders: late\n"), std::string::npos);
    EXPECT_EQ(read_file(logs_ / "corvane.2026-03-09.log"), text);
}

TEST_F(LogTest, StandardOutputColours) {
    auto o = options();
    o.color = true;
    o.file = false;
    ASSERT_TRUE(init(logs_, o));
    LOG_INFO("bridge", "up");
    LOG_ERROR("x", "down");
    ASSERT_TRUE(flush());
    EXPECT_EQ(captured(),
              "2026-03-09T14:05:07.123456Z \x1b[32m INFO\x1b[0m bridge: up\n"
              "2026-03-09T14:05:07.123456Z \x1b[31mERROR\x1b[0m x: down\n");
    EXPECT_FALSE(fs::exists(logs_));
    flush_and_stop();

    // NO_COLOR: empty leaves colours on, any other value turns them off.
    for (auto [value, coloured] : {std::pair{"", true}, std::pair{"1", false}}) {
        ::setenv("NO_COLOR", value, 1);
        auto p = options();
        p.color.reset();
        {
            std::lock_guard lock(out_mu_);
            out_.clear();
        }
        ASSERT_TRUE(init(logs_, p));
        LOG_WARN("x", "y");
        flush_and_stop();
        EXPECT_EQ(captured().find('\x1b') != std::string::npos, coloured) << "NO_COLOR=" << value;
        EXPECT_EQ(read_file(logs_ / "corvane.2026-03-09.log").find('\x1b'), std::string::npos);
    }
    ::unsetenv("NO_COLOR");
}

TEST_F(LogTest, NoFileWhenTheFolderCannotBeMade) {
    std::ofstream(dir_ / "blocked") << "a file where the folder must be";
    ASSERT_TRUE(init(dir_ / "blocked" / "logs", options()));
    EXPECT_FALSE(current_file());
    LOG_WARN("orders", "still on stdout");
    ASSERT_TRUE(flush());
    EXPECT_EQ(captured(), "2026-03-09T14:05:07.123456Z  WARN orders: still on stdout\n");
}

TEST_F(LogTest, AddedSinksHaveTheirOwnFilter) {
    struct Seen {
        Level level;
        std::string target, message;
        std::int64_t time_ms;
    };
    std::vector<Seen> seen;
    std::mutex mu;
    // Like the in-app log: INFO only for "executor", ERROR from anywhere.
    auto filter = +[](Level level, std::string_view target) {
        return level == Level::Error || (level == Level::Info && target == "executor");
    };
    int id = add_sink(filter, [&](const Event& e) {
        std::lock_guard lock(mu);
        seen.push_back({e.level, std::string(e.target), std::string(e.message), e.time_ms});
        LOG_ERROR("corvane_desktop_lib::app_log", "logged from inside a sink");  // must not recurse
    });

    // Without the file logger: what the file filter passes (to stderr) or the sink accepts.
    EXPECT_FALSE(enabled(Level::Info, "journal"));
    EXPECT_FALSE(enabled(Level::Debug, "corvane_desktop_lib::x"));
    EXPECT_TRUE(enabled(Level::Info, "executor"));
    EXPECT_TRUE(enabled(Level::Error, "hyper"));
    LOG_INFO("executor", "placed {}", 1);

    ASSERT_TRUE(init(logs_, options()));
    LOG_INFO("journal", "ignored by both");
    LOG_ERROR("hyper", "outside library");
    remove_sink(id);
    LOG_ERROR("hyper", "after removal");
    ASSERT_TRUE(flush());

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "executor");
    EXPECT_EQ(seen[0].message, "placed 1");
    EXPECT_EQ(seen[1].level, Level::Error);
    EXPECT_EQ(seen[1].message, "outside library");
    EXPECT_EQ(seen[1].time_ms, kT0 / 1000);
    auto text = read_file(logs_ / "corvane.2026-03-09.log");
    EXPECT_NE(text.find("ERROR hyper: outside library\n"), std::string::npos);
    EXPECT_NE(text.find("logged from inside a sink"), std::string::npos);  // still reaches the file
    EXPECT_NE(text.find("after removal"), std::string::npos);
}

TEST(LogCapture, SeesEveryLevelAndPlacesAreReused) {
    for (int round = 0; round < 100; ++round) {  // more than the sink places: removed ones are reused
        Capture capture;
        LOG_DEBUG("corvane_engine::queue", "tick {}", round);
        LOG_INFO("journal", "saved");
        ASSERT_EQ(capture.lines().size(), 2u) << round;
        EXPECT_EQ(capture.text(), fmt::format("DEBUG corvane_engine::queue: tick {}\nINFO journal: saved\n", round));
    }
    Capture warn_only(+[](Level level, std::string_view) { return level >= Level::Warn; });
    LOG_INFO("orders", "not captured");
    LOG_WARN("orders", "captured");
    EXPECT_TRUE(warn_only.contains("WARN orders: captured"));
    EXPECT_FALSE(warn_only.contains("not captured"));
    EXPECT_FALSE(enabled(Level::Debug, "x"));
}

TEST_F(LogTest, ManyThreadsKeepWholeLines) {
    auto o = options();
    o.to_stdout = false;
    ASSERT_TRUE(init(logs_, o));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) LOG_INFO("corvane_engine::queue", "thread {} line {}", t, i);
        });
    for (auto& th : threads) th.join();
    flush_and_stop();
    auto text = read_file(logs_ / "corvane.2026-03-09.log");
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        EXPECT_EQ(line.rfind("2026-03-09T14:05:07.123456Z  INFO corvane_engine::queue: thread ", 0), 0u) << line;
    }
    EXPECT_EQ(n, 2000);
}

}  // namespace
}  // namespace corvane::log
