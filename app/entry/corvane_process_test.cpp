// The real program, started headless on a temporary data folder and driven over its gateway.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

// Today's log file name (UTC).
std::string log_name() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof(buf), "corvane.%Y-%m-%d.log", &tm);
    return buf;
}

class CorvaneProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-app");
        data = root / "data";
    }

    void TearDown() override {
        kill_and_reap(pid);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    pid_t spawn(std::vector<std::string> args, std::vector<std::string> env_extra = {}) {
        env_extra.insert(env_extra.begin(), "CORVANE_TEST_CONTROL=1");
        args.insert(args.begin(), CORVANE_BIN);
        pid_t child = spawn_process(args, process_env(root, env_extra), {}, {root / "stderr.txt"});
        EXPECT_GT(child, 0);
        return child;
    }

    // Starts the first instance and waits for its gateway.json.
    void start(std::vector<std::string> extra_args = {"--headless"}, std::vector<std::string> env = {}) {
        std::vector<std::string> args = {"--data-dir", data.string(), "--gateway-port", "0", "--bridge-port", "0"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        pid = spawn(args, env);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
        gateway = gw.doc;
        port = gw.port;
    }

    std::string token(const std::string& label) { return Gateway{gateway, port}.token(label); }

    net::Headers bearer(const std::string& label) { return Gateway{gateway, port}.bearer(label); }

    Json state() {
        auto r = net::http_request(port, "GET", "/test/state", bearer("main"));
        EXPECT_TRUE(r && r->status == 200);
        return r ? parse_json(r->body).value_or(Json()) : Json();
    }

    fs::path root, data;
    pid_t pid = -1;
    Json gateway;
    std::uint16_t port = 0;
};

TEST_F(CorvaneProcess, GatewayChecksTokensHostsAndUnknownCommands) {
    start();
    struct stat st {};
    ASSERT_EQ(::stat((data / "gateway.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    EXPECT_EQ(gateway["windows"]["main"], gateway["url"].get<std::string>() + "#token=" + token("main"));
    EXPECT_EQ(gateway["windows"]["companion"],
              gateway["url"].get<std::string>() + "#companion&token=" + token("companion"));

    auto unknown = net::http_request(port, "POST", "/ipc/get_statuz", bearer("main"), "{}");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "\"Command get_statuz not found\"");
    EXPECT_EQ(net::http_request(port, "POST", "/ipc/get_statuz")->status, 401);
    auto foreign = bearer("main");
    foreign.emplace_back("Host", "attacker.example");
    EXPECT_EQ(net::http_request(port, "POST", "/ipc/get_statuz", foreign)->status, 403);

    // The companion token's stream is the companion window (built at the end of the start-up): an
    // event for "companion" reaches it, one for "main" does not.
    for (int i = 0; i < 4000 && state()["windows"]["companion"]["exists"] != true; ++i) std::this_thread::sleep_for(5ms);
    auto companion = net::HttpStream::open(port, "/events", bearer("companion"));
    ASSERT_TRUE(companion);
    ASSERT_EQ(companion->status(), 200);
    for (int i = 0; i < 1000 && state()["windows"]["companion"]["connections"] != 1; ++i) std::this_thread::sleep_for(5ms);
    auto emit = [&](const std::string& label, const std::string& event) {
        return net::http_request(port, "POST", "/test/emit", bearer("main"),
                                 to_json(Json::object({{"label", label}, {"event", event}})))
            ->status;
    };
    EXPECT_EQ(emit("main", "for-main"), 200);
    EXPECT_EQ(emit("companion", "for-companion"), 200);
    auto got = companion->read_until("event: for-companion\ndata: null\n\n", 10s);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->find("for-main"), std::string::npos);
}

TEST_F(CorvaneProcess, SecondStartHandsOverAndTheFirstShowsItsMainWindow) {
    start();
    // The start-up shows the main window near its end: minimise it only after that.
    for (int i = 0; i < 4000 && state()["windows"]["companion"]["exists"] != true; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(net::http_request(port, "POST", "/test/window-event", bearer("main"),
                                R"({"label":"main","event":"minimized"})")
                  ->status,
              200);
    EXPECT_EQ(state()["windows"]["main"]["minimized"], true);

    pid_t second = spawn({"--headless", "--data-dir", data.string(), "--minimized"});
    EXPECT_EQ(wait_exit(second, 30s), 0);
    // The first instance shows its window on its own thread; wait (bounded) until it has.
    for (int i = 0; i < 2000 && state()["windows"]["main"]["focused"] != true; ++i) std::this_thread::sleep_for(5ms);
    auto main = state()["windows"]["main"];
    EXPECT_EQ(main["visible"], true);
    EXPECT_EQ(main["minimized"], false);
    EXPECT_EQ(main["focused"], true);
    EXPECT_EQ(state()["activation_policy"], "regular");
}

// With a desktop session and without --headless, the main window's address goes to xdg-open once
// (as one argument); a second start only brings the page forward.
TEST_F(CorvaneProcess, OpensTheMainWindowOnceWithXdgOpen) {
    fs::create_directories(root / "bin");
    auto opener = root / "bin" / "xdg-open";
    {
        std::ofstream out(opener);
        // Records its arguments and how many sockets it inherited (none: not the gateway's).
        out << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(ls -l /proc/$$/fd | grep -c socket)\" >> \""
            << (root / "opened.txt").string() << "\"\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    std::vector<std::string> env = {"DISPLAY=:99", "PATH=" + (root / "bin").string() + ":/usr/bin:/bin"};
    start({}, env);
    // The main window and the companion window (shown by its rule at the end of the start-up) are
    // each opened once; the two openers may finish in either order.
    auto opened = [&] {
        std::string text = read_file(root / "opened.txt");
        std::vector<std::string> lines;
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(text.substr(at, nl - at));
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (int i = 0; i < 2000 && opened().size() < 2; ++i) std::this_thread::sleep_for(5ms);
    std::vector<std::string> once = {"1|" + gateway["windows"]["companion"].get<std::string>() + "|0",
                                     "1|" + gateway["windows"]["main"].get<std::string>() + "|0"};
    std::sort(once.begin(), once.end());
    EXPECT_EQ(opened(), once);

    pid_t second = spawn({"--data-dir", data.string()}, env);
    EXPECT_EQ(wait_exit(second, 30s), 0);
    EXPECT_EQ(state()["windows"]["main"]["opened"], true);
    EXPECT_EQ(opened(), once);
}

TEST_F(CorvaneProcess, LogsTheStartLineToTodaysFileAndFlushesAtQuit) {
    start();
    auto day = [] {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof(buf), "%Y-%m-%d", &tm);
        return std::string(buf);
    };
    std::string before = day();
    // gateway.json comes early in the start-up; the start line is the sign that it is done.
    auto logged = [&] {
        return read_file(data / "logs" / ("corvane." + before + ".log")) +
               read_file(data / "logs" / ("corvane." + day() + ".log"));
    };
    for (int i = 0; i < 4000 && logged().find("0.5.76 started") == std::string::npos; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(pid, 20s), 0);
    pid = -1;
    // Across a UTC midnight the lines may sit in either day's file.
    std::string text = logged();
    auto started = text.find(" INFO corvane_desktop_lib: Orrelby Corvane 0.5.76 started\n");
    EXPECT_NE(started, std::string::npos) << text;
    EXPECT_NE(text.find(" INFO corvane_desktop_lib: quit requested by signal 15\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" INFO corvane_desktop_lib: Corvane is quitting\n"), std::string::npos) << text;
    // The line form: an RFC 3339 UTC time with six fractional digits first.
    auto line_start = text.rfind('\n', started);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    std::string stamp = text.substr(line_start, started - line_start);
    EXPECT_EQ(stamp.size(), 28u) << stamp;  // "2026-03-09T14:05:07.123456Z "
    EXPECT_EQ(stamp.substr(stamp.size() - 2), "Z ");
}

// A login-item start stays hidden only when the trader asked for both run_in_background and
// start_hidden; a start by hand always shows the main window.
TEST_F(CorvaneProcess, MainWindowAtStartFollowsMinimizedAndPrefs) {
    struct Case {
        bool minimized;
        std::string prefs;  // settings.json written before the start ("" = none, the defaults)
        bool visible;
        std::string policy;
    };
    const Case cases[] = {
        {true, "", false, "accessory"},
        {false, "", true, "regular"},
        {true, R"({"prefs":{"start_hidden":false}})", true, "regular"},
        {true, R"({"prefs":{"run_in_background":false}})", true, "regular"},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove_all(data, ec);
        if (!c.prefs.empty()) {
            fs::create_directories(data);
            std::ofstream(data / "settings.json") << c.prefs;
        }
        start(c.minimized ? std::vector<std::string>{"--headless", "--minimized"}
                          : std::vector<std::string>{"--headless"});
        // The window decision comes after the start line.
        for (int i = 0; i < 4000 && read_file(data / "logs" / log_name()).find("0.5.76 started") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(5ms);
        }
        Json s;
        for (int i = 0; i < 400; ++i) {
            s = state();
            if (s["windows"]["main"]["visible"] == c.visible && s["activation_policy"] == c.policy) break;
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(s["windows"]["main"]["visible"], c.visible) << c.prefs << " minimized " << c.minimized;
        EXPECT_EQ(s["activation_policy"], c.policy) << c.prefs << " minimized " << c.minimized;
        ::kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(pid, 20s), 0);
        pid = -1;
    }
}

TEST_F(CorvaneProcess, QuitSignalsEndTheProgramCleanly) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        start();
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(wait_exit(pid, 20s), 0) << "signal " << sig;
        pid = -1;
        EXPECT_FALSE(fs::exists(data / "gateway.json"));
    }
}

TEST_F(CorvaneProcess, BadArgumentsEndWithASentence) {
    pid_t child = spawn({"--gateway-port", "http"});
    EXPECT_EQ(wait_exit(child, 20s), 2);
    EXPECT_NE(read_file(root / "stderr.txt").find("--gateway-port needs a port number from 0 to 65535, not \"http\""),
              std::string::npos);
}

// A killed run leaves its marker; the next start of the same version records the unexpected close
// and, after the check's delay, raises the alert. A clean quit leaves no marker and no report.
TEST_F(CorvaneProcess, KilledRunIsReportedAtTheNextStartAndACleanQuitIsNot) {
    auto wait_for_file = [](const fs::path& p) {
        for (int i = 0; i < 4000 && !fs::exists(p); ++i) std::this_thread::sleep_for(5ms);
        return fs::exists(p);
    };
    start();
    ASSERT_TRUE(wait_for_file(data / "crash" / "running.json"));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    wait_exit(pid, 20s);
    pid = -1;

    start({"--headless"}, {"CORVANE_CRASH_CHECK_DELAY_MS=50"});
    ASSERT_TRUE(wait_for_file(data / "crash" / "last-unexpected.json"));
    auto unexpected = parse_json(read_file(data / "crash" / "last-unexpected.json"));
    ASSERT_TRUE(unexpected) << read_file(data / "crash" / "last-unexpected.json");
    EXPECT_EQ((*unexpected)["version"], "0.5.76");
    EXPECT_TRUE((*unexpected)["panic"].is_null());
    Json notes;
    for (int i = 0; i < 2000; ++i) {
        notes = state()["notifications"];
        if (notes.is_array() && !notes.empty()) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(notes.is_array() && notes.size() == 1) << to_json(notes);
    EXPECT_EQ(notes[0]["title"], "The app closed unexpectedly last time");
    EXPECT_NE(notes[0]["body"].get<std::string>().find(" No error was recorded"), std::string::npos);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(wait_exit(pid, 20s), 0);
    pid = -1;
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
    fs::remove(data / "crash" / "last-unexpected.json");
    start();
    ASSERT_TRUE(wait_for_file(data / "crash" / "running.json"));
    EXPECT_FALSE(fs::exists(data / "crash" / "last-unexpected.json"));
}

}  // namespace
}  // namespace corvane::app
