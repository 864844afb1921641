// The MetaTrader set-up commands of a started corvane, called over the gateway like a window does,
// on a fixture home with a Wine prefix, a fake pgrep and wine64 first on PATH and stand-in Expert
// Advisor programs.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "engine/ea_setup/probe.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view bytes, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    if (exec) fs::permissions(p, fs::perms::owner_all);
}

class EaSetupOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-ea-setup");
        home = root / "home";
        prefix = home / "Library/Application Support/net.metaquotes.wine.metatrader5";
        terminal = prefix / "drive_c/users/trader/AppData/Roaming/MetaQuotes/Terminal/ABC";
        fs::create_directories(terminal / "MQL5/Experts");
        put(terminal / "MQL5/Experts/Gantrel.ex5", "old");
        put(terminal / "MQL5/Experts/Gantrel.version", "3.01");
        put(terminal / "terminal64.exe", "MZ");
        put(root / "ea/Gantrel.ex4", "EX-stand-in");
        put(root / "ea/Gantrel.ex5", "EX5stand-in");
        const fs::path bin = root / "bin";
        put(bin / "pgrep", "#!/bin/sh\n[ -e '" + (root / "running").string() + "' ] && exit 0\nexit 1\n", true);
        put(bin / "wine64",
            "#!/bin/sh\nfor a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done >> '" + (root / "wine.log").string() +
                "'\n",
            true);

        app = spawn_process(corvane_args(root / "data"),
                            process_env(root, {"PATH=" + bin.string() + ":/usr/bin:/bin",
                                               "CORVANE_EA_DIR=" + (root / "ea").string()}),
                            {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);

        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            auto r = raw("setup_status", "{}");
            if (r.first != 404 && r.first != 0) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "setup_status never served";
            std::this_thread::sleep_for(5ms);
        }
    }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::pair<int, std::string> raw(const std::string& command, const std::string& body) {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    std::pair<int, Json> call(const std::string& command, const Json& args = Json::object()) {
        auto [code, body] = raw(command, to_json(args));
        return {code, parse_json(body).value_or(Json(body))};
    }

    fs::path root, home, prefix, terminal;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(EaSetupOverGateway, StatusInstallUpdateConnectAndHostsEntry) {
    // The status lists the terminal with its outdated Expert Advisor, keys in their order.
    auto [status_code, status_text] = raw("setup_status", "{}");
    ASSERT_EQ(status_code, 200) << status_text;
    const std::string dir = terminal.string();
    const bool hosts_ok = ea_setup::hosts_has_entry("corvane.localhost");
    EXPECT_TRUE(status_text.starts_with(
        std::string(R"({"host":"corvane.localhost","hosts_ok":)") + (hosts_ok ? "true" : "false") +
        R"(,"hosts_path":"/etc/hosts","terminals":[{"data_dir":")" + dir +
        R"(","platform":"MT5","running":false,"install_dir":null,"name":"ABC","ea_installed":true,)"
        R"("ea_compiled":true,"ea_version":"3.01","blocked_url":null,"ea_removed":false}],)"
        R"("bundled_ea_version":"3.05","can_compile":true,"mt4_running":false,"webrequest_blocked":false,)"
        R"("forward_needed":)"))
        << status_text;
    Json status = parse_json(status_text).value_or(Json());
    EXPECT_EQ(status["bridge_port"], 80);

    // Install into a folder that is no terminal: the sentence.
    auto [bad_code, bad] = call("install_ea", Json{{"dataDir", (root / "nothing").string()}});
    EXPECT_EQ(bad_code, 400);
    EXPECT_EQ(bad, "not a MetaTrader data folder (no MQL4 or MQL5 inside)");
    auto [missing_code, missing] = call("install_ea");
    EXPECT_EQ(missing_code, 400);
    EXPECT_NE(missing.get<std::string>().find("missing required key dataDir"), std::string::npos) << missing;

    // Update: the outdated terminal gets the carried program; a second run has nothing to do.
    auto [update_code, rows] = call("update_eas", Json{{"restart", false}, {"reloadCurrent", false}});
    ASSERT_EQ(update_code, 200) << rows;
    ASSERT_EQ(rows.size(), 1u) << rows;
    EXPECT_EQ(rows[0]["ok"], true);
    EXPECT_EQ(rows[0]["name"], "ABC");
    EXPECT_EQ(read_file(terminal / "MQL5/Experts/Gantrel.ex5"), "EX5stand-in");
    EXPECT_EQ(read_file(terminal / "MQL5/Experts/Gantrel.version"), "3.05");
    EXPECT_EQ(call("update_eas", Json{{"restart", true}, {"reloadCurrent", false}}).second, Json::array());

    // Install into the named folder answers the sentence as a JSON string.
    auto [install_code, installed] = call("install_ea", Json{{"dataDir", dir}});
    EXPECT_EQ(install_code, 200);
    EXPECT_EQ(installed,
              "Installed v3.05. If Gantrel is already on a chart, remove it and attach it again (or restart "
              "MetaTrader) so the new version loads.");

    // Connect: this system has no administrator steps; the bridge listens on its own port, not on
    // the 80 the settings name, so the first step fails naming the port to use (unless port 80
    // answers here already).
    auto [connect_code, connect] = call("connect_one_click", Json{{"dataDir", dir}, {"restart", false}});
    ASSERT_EQ(connect_code, 200) << connect;
    ASSERT_TRUE(connect["steps"].is_array()) << connect;
    EXPECT_EQ(connect["steps"][0]["name"], "Let MetaTrader find the app");
    if (!ea_setup::probe_bridge_health(80)) {
        ASSERT_EQ(connect["steps"].size(), 1u) << connect;
        EXPECT_EQ(connect["steps"][0]["ok"], false);
        const std::string note = connect["steps"][0]["note"];
        EXPECT_TRUE(note.starts_with("Port 80 does not reach the app, and this system cannot relay it. Set the bridge "
                                     "port to "))
            << note;
        EXPECT_EQ(connect["launched"], false);
        EXPECT_EQ(connect["needs_restart"], false);

        auto [hosts_code, hosts] = call("add_hosts_entry");
        EXPECT_EQ(hosts_code, 400);
        EXPECT_EQ(hosts.get<std::string>(), note);
    }
    auto [not_mt_code, not_mt] = call("connect_one_click", Json{{"dataDir", (root / "nothing").string()},
                                                                {"restart", true}});
    EXPECT_EQ(not_mt_code, 400);
    EXPECT_EQ(not_mt, "not a MetaTrader data folder (no MQL4 or MQL5 inside)");
}

}  // namespace
}  // namespace corvane::commands
