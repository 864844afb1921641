// The real program on a virtual X display (1280 x 800, no window manager) with its own session bus,
// started without --headless: native windows showing the gateway's pages, the tray item as the
// test watcher sees it, closing to the menu bar, the hand-over of a second start, and quitting.
// Run under `dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24"` (see CMakeLists.txt).
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct MenuEntry {
    std::string kind;  // "item" or "separator"
    std::string id;
    bool enabled = true;
    std::string label;
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("DISPLAY").empty() || env_or_empty("DBUS_SESSION_BUS_ADDRESS").empty()) {
            GTEST_SKIP() << "needs an X display and a session bus (dbus-run-session -- xvfb-run)";
        }
        root = make_process_root("corvane-desktop");
        data = root / "data";
    }

    void TearDown() override {
        kill_and_reap(pid);
        kill_and_reap(watcher);
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    std::vector<std::string> env() {
        std::vector<std::string> extra = {"CORVANE_TEST_CONTROL=1", "DISPLAY=" + env_or_empty("DISPLAY"),
                                          "DBUS_SESSION_BUS_ADDRESS=" + env_or_empty("DBUS_SESSION_BUS_ADDRESS"),
                                          "XDG_DATA_HOME=" + (root / "home" / "data").string(),
                                          "XDG_CACHE_HOME=" + (root / "home" / "cache").string(),
                                          // No namespaces are needed on the test machine.
                                          "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"};
        if (auto xauth = env_or_empty("XAUTHORITY"); !xauth.empty()) extra.push_back("XAUTHORITY=" + xauth);
        return process_env(root, extra);
    }

    pid_t spawn(std::vector<std::string> args) {
        args.insert(args.begin(), CORVANE_BIN);
        pid_t child = spawn_process(args, env(), {}, {root / "stderr.txt"});
        EXPECT_GT(child, 0);
        return child;
    }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--data-dir", data.string(), "--gateway-port", "0", "--bridge-port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = spawn(args);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
        gateway = gw;
    }

    void start_watcher() {
        watcher = spawn_process({CORVANE_SNI_WATCHER_BIN, "watch", (root / "items.txt").string()}, env(), {},
                                {root / "watcher.txt"});
        ASSERT_GT(watcher, 0);
        ASSERT_TRUE(eventually([&] { return fs::exists(root / "items.txt"); }, 10s)) << read_file(root / "watcher.txt");
    }

    // Runs the watcher once in another mode; its standard output.
    std::string watcher_run(std::vector<std::string> args) {
        args.insert(args.begin(), CORVANE_SNI_WATCHER_BIN);
        auto out = root / "watcher-out.txt";
        pid_t child = spawn_process(args, env(), {out, true}, {root / "watcher.txt"});
        EXPECT_EQ(wait_exit(child, 20s), 0) << read_file(root / "watcher.txt");
        return read_file(out);
    }

    Json state() {
        auto r = net::http_request(gateway.port, "GET", "/test/state", gateway.bearer("main"));
        return r && r->status == 200 ? parse_json(r->body).value_or(Json()) : Json();
    }

    Json native_window(const std::string& label) {
        Json s = state();
        if (!s.contains("native")) return Json();
        const Json& windows = s["native"]["windows"];
        return windows.contains(label) ? windows[label] : Json();
    }

    int post_test(const std::string& action, const Json& body) {
        auto r = net::http_request(gateway.port, "POST", "/test/" + action, gateway.bearer("main"), to_json(body));
        return r ? r->status : 0;
    }

    fs::path root, data;
    pid_t pid = -1;
    pid_t watcher = -1;
    Gateway gateway;
};

TEST_F(Desktop, NativeWindowsTrayCloseToMenuBarHandOverAndQuit) {
    ASSERT_NO_FATAL_FAILURE(start_watcher());
    ASSERT_NO_FATAL_FAILURE(start());

    // The main window: the application's title, its page loaded from the gateway, the page's own
    // title read back through the view.
    Json main;
    ASSERT_TRUE(eventually([&] {
        main = native_window("main");
        return main.is_object() && main["loaded"] == true && main["mapped"] == true &&
               main["page_title"].is_string() && main["page_title"].get<std::string>().ends_with("Orrelby Corvane");
    }, 30s)) << to_json(state()) << read_file(root / "stderr.txt");
    EXPECT_EQ(main["title"], "Orrelby Corvane");
    EXPECT_EQ(main["decorated"], true);
    EXPECT_EQ(main["origin"], gateway.doc["url"].get<std::string>().substr(0, gateway.doc["url"].get<std::string>().size() - 1));
    EXPECT_EQ(state()["windows"]["main"]["visible"], true);
    const std::string origin = main["origin"];

    // The view refuses to leave the gateway's origin.
    ASSERT_EQ(post_test("native-navigate", Json::object({{"label", "main"}, {"url", "http://127.0.0.2:9/elsewhere"}})),
              200);
    EXPECT_TRUE(eventually([&] { return native_window("main")["refused_navigations"] == 1; }, 20s));
    EXPECT_EQ(native_window("main")["origin"], origin);

    // The companion window (shown from the start: it shows "always" by default): undecorated, kept
    // above, out of the task bar, not focused when shown, 140 x 140 at the bottom-right of the work
    // area: 1280 - 140 - 40, 800 - 140.
    Json companion;
    ASSERT_TRUE(eventually([&] {
        companion = native_window("companion");
        return companion.is_object() && companion["mapped"] == true && companion["x"] == 1100 &&
               companion["y"] == 660;
    }, 20s)) << to_json(state());
    EXPECT_EQ(companion["title"], "Tobble");
    EXPECT_EQ(companion["decorated"], false);
    EXPECT_EQ(companion["keep_above"], true);
    EXPECT_EQ(companion["skip_taskbar"], true);
    EXPECT_EQ(companion["focus_on_map"], false);
    EXPECT_EQ(companion["width"], 140);
    EXPECT_EQ(companion["height"], 140);
    EXPECT_EQ(state()["windows"]["companion"]["focused"], false);

    // The tray item registers with the watcher; its menu has the eight items in order with the
    // two separators, and its title is the status text.
    std::string service, path;
    ASSERT_TRUE(eventually([&] {
        std::istringstream in(read_file(root / "items.txt"));
        return static_cast<bool>(in >> service >> path);
    }, 20s)) << read_file(root / "watcher.txt");
    EXPECT_EQ(path, "/org/ayatana/NotificationItem/corvane");
    auto read_menu = [&](std::string& title) {
        std::vector<MenuEntry> entries;
        std::istringstream in(watcher_run({"menu", service, path}));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::size_t at = 0;
            for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
                f.push_back(line.substr(at, tab - at));
            }
            f.push_back(line.substr(at));
            if (f[0] == "title") title = f[1];
            if (f[0] == "separator") entries.push_back({"separator", f[1], true, ""});
            if (f[0] == "item" && f.size() == 4) entries.push_back({"item", f[1], f[2] == "1", f[3]});
        }
        return entries;
    };
    std::string title;
    std::vector<MenuEntry> menu;
    // The status refresh relabels the menu shortly after the start.
    ASSERT_TRUE(eventually([&] {
        menu = read_menu(title);
        return menu.size() == 10 && menu[6].label.starts_with("MetaTrader ") && title.starts_with("Orrelby Corvane\\n");
    }, 20s)) << title;
    const std::vector<std::string> expected = {"Open Orrelby Corvane", "Show Tobble", "Talk to companion\u2026",
                                               "Take the tour\u2026", "Stop companion actions", "",
                                               "MetaTrader offline", "Halt trading", "", "Quit Orrelby Corvane"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].empty()) {
            EXPECT_EQ(menu[i].kind, "separator") << i;
        } else {
            EXPECT_EQ(menu[i].kind, "item") << i;
            // The companion item names the companion ("Show" or "Hide" as the settings say).
            if (i == 1) {
                EXPECT_TRUE(menu[i].label.ends_with(" Tobble")) << menu[i].label;
            } else {
                EXPECT_EQ(menu[i].label, expected[i]) << i;
            }
        }
    }
    EXPECT_FALSE(menu[6].enabled);
    EXPECT_EQ(title, "Orrelby Corvane\\nMetaTrader offline");

    // "Halt trading" from the tray halts trading, as get_status shows.
    watcher_run({"activate", service, path, menu[7].id});
    EXPECT_TRUE(eventually([&] {
        auto r = net::http_request(gateway.port, "POST", "/ipc/get_status", gateway.bearer("main"), "{}");
        if (!r) return false;
        auto status = parse_json(r->body);
        return status && (*status)["limits"]["trading_halted"] == true;
    }, 20s));

    // Closing the main window (as its close button does) hides it, with the one-time notice; the
    // process and the gateway go on.
    ASSERT_EQ(post_test("native-close", Json::object({{"label", "main"}})), 200);
    ASSERT_TRUE(eventually([&] {
        Json m = native_window("main");
        return m.is_object() && m["mapped"] == false;
    }, 20s)) << to_json(state());
    Json s = state();
    EXPECT_EQ(s["windows"]["main"]["visible"], false);
    ASSERT_EQ(s["notifications"].size(), 1u) << to_json(s["notifications"]);
    EXPECT_EQ(s["notifications"][0]["title"], "Orrelby Corvane is still running");
    EXPECT_EQ(net::http_request(gateway.port, "POST", "/ipc/get_status", gateway.bearer("main"), "{}")->status, 200);

    // The icon's secondary click opens it again; a second close hides it without a second notice.
    watcher_run({"secondary", service, path});
    ASSERT_TRUE(eventually([&] { return native_window("main")["mapped"] == true; }, 20s)) << to_json(state());
    ASSERT_EQ(post_test("native-close", Json::object({{"label", "main"}})), 200);
    ASSERT_TRUE(eventually([&] { return native_window("main")["mapped"] == false; }, 20s)) << to_json(state());
    EXPECT_EQ(state()["notifications"].size(), 1u);

    // A second start on the same data folder brings the window back and ends.
    pid_t second = spawn({"--data-dir", data.string()});
    EXPECT_EQ(wait_exit(second, 30s), 0);
    EXPECT_TRUE(eventually([&] {
        Json m = native_window("main");
        return m.is_object() && m["mapped"] == true;
    }, 20s)) << to_json(state());
    EXPECT_EQ(state()["windows"]["main"]["visible"], true);

    // "Quit" from the tray ends the process cleanly.
    watcher_run({"activate", service, path, menu[9].id});
    EXPECT_EQ(wait_exit(pid, 30s), 0) << read_file(root / "stderr.txt");
    pid = -1;
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
    EXPECT_FALSE(fs::exists(data / "gateway.json"));
}

// With run_in_background off, closing the main window ends the application.
TEST_F(Desktop, ClosingTheMainWindowQuitsWithoutRunInBackground) {
    fs::create_directories(data);
    std::ofstream(data / "settings.json") << R"({"prefs":{"run_in_background":false}})";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(eventually([&] { return native_window("main")["mapped"] == true; }, 30s)) << to_json(state());
    ASSERT_EQ(post_test("native-close", Json::object({{"label", "main"}})), 200);
    EXPECT_EQ(wait_exit(pid, 30s), 0) << read_file(root / "stderr.txt");
    pid = -1;
    EXPECT_FALSE(fs::exists(data / "crash" / "running.json"));
}

// With --headless the display is left alone: no native desktop, the shell's own windows only.
TEST_F(Desktop, HeadlessKeepsTheBrowserPath) {
    ASSERT_NO_FATAL_FAILURE(start({"--headless"}));
    ASSERT_TRUE(eventually([&] { return state()["windows"]["main"]["visible"] == true; }, 20s));
    Json s = state();
    EXPECT_FALSE(s.contains("native")) << to_json(s);
    EXPECT_EQ(s["windows"]["main"]["opened"], false);
    EXPECT_EQ(post_test("native-close", Json::object({{"label", "main"}})), 404);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 20s), 0);
    pid = -1;
}

}  // namespace
}  // namespace corvane
