#include "app/crash/crash.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::app {
namespace {
namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/corvane-crash-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashFiles, PreviousRunMarkerDecidesTheReport) {
    struct Case {
        const char* name;
        const char* marker;  // nullptr: no file
        const char* panic;   // nullptr: no file
        bool reported;
        bool has_panic;
    };
    const Case cases[] = {
        {"no marker", nullptr, nullptr, false, false},
        {"same version, no panic", R"({"version":"0.5.76","started_ms":1000,"pid":7})", nullptr, true, false},
        {"other version", R"({"version":"0.5.75","started_ms":1000,"pid":7})", nullptr, false, false},
        {"garbage", "not json", nullptr, false, false},
        {"trailing text", R"({"version":"0.5.76","started_ms":1000,"pid":7} x)", nullptr, false, false},
        {"missing key", R"({"version":"0.5.76","started_ms":1000})", nullptr, false, false},
        {"extra key", R"({"version":"0.5.76","started_ms":1000,"pid":7,"x":1})", nullptr, true, false},
        {"panic of that run", R"({"version":"0.5.76","started_ms":1000,"pid":7})", "time_ms: 1000\nversion: 0.5.76\n",
         true, true},
        {"panic with plus sign", R"({"version":"0.5.76","started_ms":1000,"pid":7})", "time_ms: +1234\r\nx", true,
         true},
        {"earlier panic", R"({"version":"0.5.76","started_ms":1000,"pid":7})", "time_ms: 999\nversion: 0.5.76\n",
         true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.marker) write(dir.path / "running.json", c.marker);
        if (c.panic) write(dir.path / "last-panic.txt", c.panic);
        auto r = check_previous_run(dir.path, "0.5.76", 5000, 42);
        EXPECT_EQ(r.has_value(), c.reported) << c.name;
        EXPECT_EQ(read(dir.path / "running.json"), R"({"version":"0.5.76","started_ms":5000,"pid":42})") << c.name;
        if (r) {
            EXPECT_EQ(r->panic.has_value(), c.has_panic) << c.name;
            EXPECT_EQ(read(dir.path / "last-unexpected.json"), unexpected_close_json(*r)) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(dir.path / "last-unexpected.json")) << c.name;
        }
    }
    EXPECT_EQ(unexpected_close_json({"0.5.76", 1, 2, std::nullopt}),
              R"({"version":"0.5.76","started_ms":1,"found_ms":2,"panic":null})");
}

TEST(CrashFiles, UnexpectedCloseTextNamesTheInternalErrorOrTheLackOfOne) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-09 14:05 UTC was a Monday.
    const std::int64_t started = 1773065100000;
    auto none = unexpected_close_text({"0.5.76", started, 0, std::nullopt});
    EXPECT_EQ(none,
              "The run that started Mon 09 Mar 14:05 ended without closing properly. No error was recorded: it may "
              "have been closed from the Task Manager, or the computer shut down or lost power. While the app was "
              "closed, auto mode, the daily loss limit and the stop watch weren't running; stops already at the "
              "broker still worked. Check your open trades. Help \u2192 Health checks \u2192 Report a problem sends "
              "us the details.");
    auto panic = last_panic_text(started + 5, "0.5.76", "main", panic_description("boom", std::source_location::current()),
                                 "bt");
    auto with = unexpected_close_text({"0.5.76", started, 0, panic});
    EXPECT_NE(with.find(" It stopped on an internal error: panicked at "), std::string::npos) << with;
    EXPECT_NE(with.find("crash_test.cpp"), std::string::npos);
    EXPECT_NE(with.find(": boom."), std::string::npos) << with;

    // A payload without text: the location line alone, joined with the empty fifth line.
    auto bare = last_panic_text(started, "0.5.76", "main", "panicked at a.cpp:1:2", "bt");
    EXPECT_NE(unexpected_close_text({"0.5.76", started, 0, bare}).find("internal error: panicked at a.cpp:1:2 ."),
              std::string::npos);
}

TEST(CrashFiles, PanicTextForm) {
    EXPECT_EQ(last_panic_text(5, "0.5.76", "unnamed", "panicked at f.cpp:1:2:\nmsg", "0: frame"),
              "time_ms: 5\nversion: 0.5.76\nthread: unnamed\npanicked at f.cpp:1:2:\nmsg\n\n0: frame\n");
    EXPECT_EQ(panic_description(std::make_exception_ptr(Panic("bad", std::source_location::current())),
                                std::source_location::current())
                  .substr(0, 12),
              "panicked at ");
    EXPECT_EQ(panic_description(std::make_exception_ptr(42), std::source_location::current()).find(":\n"),
              std::string::npos);
}

}  // namespace
}  // namespace corvane::app
