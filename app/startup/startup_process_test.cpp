// The whole start-up of the real program on a fresh data folder, its tray and windows driven over
// the gateway's test control, and the start-up failures that end it with their alert.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-startup");
        data = root / "data";
    }

    void TearDown() override {
        kill_and_reap(pid);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    pid_t spawn(std::vector<std::string> args) {
        args.insert(args.begin(), CORVANE_BIN);
        pid_t child = spawn_process(args, process_env(root, {"CORVANE_TEST_CONTROL=1"}), {}, {root / "stderr.txt"});
        EXPECT_GT(child, 0);
        return child;
    }

    // Starts headless and waits until the start-up has finished (the tray is published last but one).
    void start() {
        pid = spawn({"--headless", "--data-dir", data.string(), "--gateway-port", "0", "--bridge-port", "0"});
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
        gateway = gw.doc;
        port = gw.port;
        ASSERT_TRUE(eventually([&] { return state()["windows"]["companion"]["exists"] == true; }));
    }

    net::Headers bearer(const std::string& label) { return Gateway{gateway, port}.bearer(label); }

    Json state() {
        auto r = net::http_request(port, "GET", "/test/state", bearer("main"));
        return r && r->status == 200 ? parse_json(r->body).value_or(Json()) : Json();
    }

    int tray(const std::string& id) {
        auto r = net::http_request(port, "POST", "/test/tray-event", bearer("main"),
                                   to_json(Json::object({{"kind", "menu"}, {"id", id}})));
        return r ? r->status : 0;
    }

    std::string item_label(const Json& s, const std::string& id) {
        for (const auto& e : s["tray"]["menu"]) {
            if (e.contains("id") && e["id"] == id) return e["label"];
        }
        return "";
    }

    Json settings_file() { return parse_json(read_file(data / "settings.json")).value_or(Json()); }

    fs::path root, data;
    pid_t pid = -1;
    Json gateway;
    std::uint16_t port = 0;
};

// A first start on an empty folder: the files, the start line, the supervised tasks that exist,
// the bridge listening, the tray published and the windows decided.
TEST_F(Startup, FreshFolderComesUpWhole) {
    start();
    for (const char* f : {"settings.json", "trading.db", "history.db", "crash/running.json"}) {
        EXPECT_TRUE(fs::exists(data / f)) << f;
    }
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator(data / "logs")) {
            if (read_file(entry.path()).find("Orrelby Corvane 0.5.76 started") != std::string::npos) return true;
        }
        return false;
    }));
    Json s;
    std::vector<std::string> names;
    s = state();
    for (const auto& h : s["health"]) names.push_back(h["name"]);
    for (const char* task : {"MetaTrader bridge", "Engine events to the screen", "tray status"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), task), names.end()) << task;
    }
    // The bridge listens on the port get_status names.
    Json status;
    ASSERT_TRUE(eventually([&] {
        auto r = net::http_request(port, "POST", "/ipc/get_status", bearer("main"), "null");
        if (!r || r->status != 200) return false;
        status = parse_json(r->body).value_or(Json());
        return status.is_object() && status["listen_port"].is_number() && status["listen_port"] != 0;
    })) << to_json(status);
    auto health = net::http_request(status["listen_port"].get<std::uint16_t>(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    // The tray as built and refreshed once: MetaTrader offline, nothing halted. A refresh sets its
    // labels one after another, so wait for the last of them too.
    ASSERT_TRUE(eventually([&] {
        auto now = state();
        return item_label(now, "status") == "MetaTrader offline" && item_label(now, "companion") != "Show companion";
    }));
    s = state();
    EXPECT_EQ(s["tray"]["tooltip"], "Orrelby Corvane\nMetaTrader offline");
    EXPECT_EQ(item_label(s, "halt"), "Halt trading");
    EXPECT_EQ(item_label(s, "companion"), "Hide Tobble");
    EXPECT_EQ(item_label(s, "open"), "Open Orrelby Corvane");
    EXPECT_EQ(s["tray"]["menu"].size(), 10u);
    // The companion window: built at the end, 140 x 140 at the bottom right of the work area,
    // shown ("always" is the default).
    auto companion = s["windows"]["companion"];
    EXPECT_EQ(companion["width"], 140);
    EXPECT_EQ(companion["x"], 1920 - 140 - 40);
    EXPECT_EQ(companion["y"], 25 + 1055 - 140);
    EXPECT_EQ(companion["visible"], true);
    EXPECT_EQ(companion["always_on_top"], true);
    EXPECT_EQ(companion["decorations"], false);
}

// Halt and resume from the tray, through the engine and into settings.json; closing the main window
// keeps the app in the menu bar with the notice once; quit ends cleanly and removes the marker.
TEST_F(Startup, TrayHaltsResumesAndQuits) {
    start();
    ASSERT_EQ(tray("halt"), 200);
    // The label changes with the action; the tooltip follows with the status refresh.
    ASSERT_TRUE(eventually([&] { return item_label(state(), "halt") == "Resume trading"; }));
    EXPECT_TRUE(eventually([&] {
        return state()["tray"]["tooltip"] == "Orrelby Corvane\nMetaTrader offline\nTrading halted";
    })) << state()["tray"]["tooltip"];
    EXPECT_EQ(settings_file()["limits"]["trading_halted"], true);
    auto status = net::http_request(port, "POST", "/ipc/get_status", bearer("main"), "null");
    ASSERT_TRUE(status);
    EXPECT_EQ(parse_json(status->body).value_or(Json())["limits"]["trading_halted"], true);

    ASSERT_EQ(tray("halt"), 200);
    ASSERT_TRUE(eventually([&] { return item_label(state(), "halt") == "Halt trading"; }));
    EXPECT_EQ(settings_file()["limits"]["trading_halted"], false);

    // The page's own tray panel route: main window only.
    auto panel = net::http_request(port, "GET", "/shell/tray", bearer("main"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->status, 200);
    EXPECT_EQ(net::http_request(port, "GET", "/shell/tray", bearer("companion"))->status, 403);

    // Close twice: hidden both times, the notice once, remembered in the file.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(net::http_request(port, "POST", "/test/window-event", bearer("main"),
                                    R"({"label":"main","event":"close-requested"})")
                      ->status,
                  200);
        Json s = state();
        EXPECT_EQ(s["windows"]["main"]["exists"], true);
        EXPECT_EQ(s["windows"]["main"]["visible"], false);
        EXPECT_EQ(s["activation_policy"], "accessory");
        ASSERT_EQ(tray("open"), 200);
        EXPECT_EQ(state()["windows"]["main"]["visible"], true);
    }
    int notices = 0;
    const Json shown = state()["notifications"];
    for (const auto& n : shown) notices += n["title"] == "Orrelby Corvane is still running";
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(settings_file()["prefs"]["background_notice_shown"], true);

    ASSERT_TRUE(fs::exists(data / "crash" / "running.json"));
    ASSERT_EQ(tray("quit"), 200);
    EXPECT_EQ(wait_exit(pid, 20s), 0);
    pid = -1;
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
}

// Start-up failures that end the program show the start-failure alert's text first and exit
// non-zero: a settings file that cannot be written, a data folder that cannot be made.
TEST_F(Startup, QuitCommandEndsCleanly) {
    start();
    (void)net::http_request(port, "POST", "/ipc/quit_app", bearer("main"), "null");
    EXPECT_EQ(wait_exit(pid, 20s), 0);
    pid = -1;
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
}

TEST_F(Startup, FatalFailuresShowTheirAlertAndExitNonZero) {
    // A folder where the temporary settings file must go: the first save fails.
    fs::create_directories(data / "settings.json.tmp");
    pid_t child = spawn({"--headless", "--data-dir", data.string(), "--gateway-port", "0", "--bridge-port", "0"});
    EXPECT_EQ(wait_exit(child, 30s), 1);
    std::string err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("Orrelby Corvane could not start\n\nThe settings file couldn't be written in " + data.string()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Nothing was sent to MetaTrader."), std::string::npos) << err;

    fs::remove(root / "stderr.txt");
    std::ofstream(root / "plain-file") << "x";
    child = spawn({"--headless", "--data-dir", (root / "plain-file" / "data").string(), "--gateway-port", "0"});
    EXPECT_EQ(wait_exit(child, 30s), 1);
    err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("Orrelby Corvane could not start\n\nThe data folder " + (root / "plain-file" / "data").string() +
                       " couldn't be created"),
              std::string::npos)
        << err;
}

// A command under a private mount namespace with a fresh tmpfs at `dir` (mount options `opts`),
// `prepare` run there first: the full disk and the read-only folder of the failures below.
std::vector<std::string> under_tmpfs(const fs::path& dir, const std::string& opts, const std::string& prepare,
                                     std::vector<std::string> command) {
    std::vector<std::string> args = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                     "mount -t tmpfs -o " + opts + " tmpfs \"$0\" || exit 97; " + prepare +
                                         "; exec \"$@\"",
                                     dir.string()};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// Explained start-up failures end with status 1, their sentence and no crash record: a damaged
// history.db and a data folder on a full disk.
TEST_F(Startup, StartFailuresAreExplainedNotRecordedAsCrashes) {
    ASSERT_EQ(::geteuid(), 0u) << "these failures are injected with a private tmpfs, which needs root";
    fs::create_directories(data);
    std::ofstream(data / "history.db") << std::string(8192, 'x');
    pid_t child = spawn({"--headless", "--data-dir", data.string(), "--gateway-port", "0", "--bridge-port", "0"});
    EXPECT_EQ(wait_exit(child, 30s), 1);
    std::string err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("Orrelby Corvane could not start\n\nThe records database (history.db) couldn't be opened or "
                       "upgraded: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("What to do:\n1. "), std::string::npos) << err;
    EXPECT_EQ(err.find("panicked"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(data / "crash" / "last-panic.txt"));
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
    EXPECT_FALSE(fs::exists(data / "gateway.json"));
    EXPECT_EQ(read_file(data / "history.db"), std::string(8192, 'x'));

    fs::remove(root / "stderr.txt");
    const fs::path disk = root / "full";
    fs::create_directories(disk);
    child = spawn_process(under_tmpfs(disk, "size=256k", "head -c 1048576 /dev/zero > \"$0/fill\" 2>/dev/null",
                                      corvane_args(disk / "data")),
                          process_env(root), {}, {root / "stderr.txt"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(wait_exit(child, 30s), 1);
    err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("Orrelby Corvane could not start\n\nThe settings file couldn't be written in"), std::string::npos)
        << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_EQ(err.find("panicked"), std::string::npos) << err;
}

// The single-instance claim says what really stopped it: with no runtime folder the lock lives in
// the data folder, which may be reached through a symbolic link; a read-only folder is named as one.
TEST_F(Startup, InstanceClaimOnALinkedOrReadOnlyDataFolder) {
    ASSERT_EQ(::geteuid(), 0u) << "the read-only folder is a private read-only tmpfs, which needs root";
    const auto env = process_env(root, {"XDG_RUNTIME_DIR="});
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    pid = spawn_process(corvane_args(root / "link"), env, {}, {root / "stderr.txt"});
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "link", pid, root / "stderr.txt", gw));
    EXPECT_TRUE(fs::exists(root / "real" / "settings.json"));
    // A second start on the same folder (by its link or its real path) hands over and ends.
    pid_t second = spawn_process(corvane_args(root / "real"), env, {}, {root / "stderr.txt"});
    EXPECT_EQ(wait_exit(second, 30s), 0) << read_file(root / "stderr.txt");
    kill_and_reap(pid);

    fs::remove(root / "stderr.txt");
    const fs::path ro = root / "ro";
    fs::create_directories(ro);
    pid_t child = spawn_process(under_tmpfs(ro, "ro", "true", corvane_args(ro)), env, {}, {root / "stderr.txt"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(wait_exit(child, 30s), 1);
    std::string err = read_file(root / "stderr.txt");
    EXPECT_NE(err.find("Corvane can't start on " + ro.string() + ": "), std::string::npos) << err;
    EXPECT_NE(err.find("Read-only file system"), std::string::npos) << err;
    EXPECT_EQ(err.find("already running"), std::string::npos) << err;
}

}  // namespace
}  // namespace corvane::app
