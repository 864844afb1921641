#include "engine/ea_setup/connect.hpp"

#include <gtest/gtest.h>

#include "engine/ea_setup/setup_status.hpp"
#include "engine/test_support/ea_setup_fixture.hpp"
#include "engine/test_support/one_shot_server.hpp"

namespace corvane::ea_setup {
namespace {

using testing::put;
using testing::SetupFixture;
using testing::slurp;
namespace fs = std::filesystem;

class Connect : public ::testing::Test {
protected:
    void SetUp() override {
        put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n");
        dir = fx.user_terminal("T", true);
        put(dir / "terminal64.exe", "MZ");
        put(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe", "MZ");
        in.data_dir = dir;
        in.bridge_host = "corvane.localhost";
        in.address = ea_address(in.bridge_host, 80);
        in.api_key = "k3y";
        in.symbol = "EURUSD";
        in.platform = Platform::MT5;
    }
    std::vector<std::string> names(const ConnectResult& r) {
        std::vector<std::string> out;
        for (const auto& s : r.steps) out.push_back(s.name + (s.ok ? "" : " (failed)"));
        return out;
    }
    SetupFixture fx;
    fs::path dir;
    ConnectInputs in;
};

const std::string kStarted =
    "started; the EA is on a EURUSD chart with AutoTrading (MT5: Algo Trading) on (if no chart opened, your broker "
    "names the symbol differently: set it in Settings \u2192 AI & morning brief)";

TEST_F(Connect, NotRunningInstallsWritesAndStarts) {
    auto r = run_connect_sequence(fx.env, in);
    EXPECT_EQ(names(r), (std::vector<std::string>{"Let MetaTrader find the app", "Install the Gantrel EA",
                                                  "Fill in the EA's settings", "Start MetaTrader with the EA attached"}));
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.needs_restart);
    EXPECT_EQ(r.steps[0].note, "already set");
    EXPECT_EQ(r.steps[2].note, "address and key written for the EA; it opens on a EURUSD H1 chart");
    EXPECT_EQ(r.steps[3].note, kStarted);
    EXPECT_EQ(slurp(dir / "MQL5/Experts/Gantrel.version"), "3.05");
    EXPECT_TRUE(slurp(dir / "MQL5/Presets/Gantrel.set").starts_with(std::string("\xFF\xFE" "A\0p\0i\0", 8)));
    EXPECT_NE(fx.wine_log().find("arg:/config:C:\\users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\T\\config\\"
                                 "corvane.ini\n"),
              std::string::npos);
    const std::string json = connect_result_json(r);
    EXPECT_TRUE(json.starts_with(R"({"steps":[{"name":"Let MetaTrader find the app","ok":true,"note":"already set"},)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"("}],"launched":true,"needs_restart":false})")) << json;
}

TEST_F(Connect, RunningTerminal) {
    fx.set_running("terminal64.exe", true);
    auto r = run_connect_sequence(fx.env, in);
    EXPECT_EQ(names(r), (std::vector<std::string>{"Let MetaTrader find the app", "Install the Gantrel EA",
                                                  "Fill in the EA's settings",
                                                  "Start MetaTrader with the EA attached (failed)"}));
    EXPECT_EQ(r.steps[3].note, "MetaTrader is open: it must be restarted to attach the EA");
    EXPECT_TRUE(r.needs_restart);
    EXPECT_FALSE(r.launched);
    EXPECT_FALSE(fs::exists(fx.flags / "wine.log"));

    in.restart = true;
    r = run_connect_sequence(fx.env, in);
    EXPECT_EQ(names(r), (std::vector<std::string>{"Let MetaTrader find the app", "Install the Gantrel EA",
                                                  "Fill in the EA's settings", "Close MetaTrader",
                                                  "Start MetaTrader with the EA attached"}));
    EXPECT_EQ(r.steps[3].note, "closed");
    EXPECT_TRUE(r.launched);
    EXPECT_FALSE(r.needs_restart);
}

TEST_F(Connect, FailuresEndTheSequence) {
    // Step 1 fails: one step, nothing written.
    in.bridge_host = "bad host";
    auto r = run_connect_sequence(fx.env, in);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].note, "invalid host name");
    EXPECT_FALSE(r.launched || r.needs_restart);
    EXPECT_FALSE(fs::exists(dir / "MQL5/Experts/Gantrel.ex5"));

    // Step 3 refuses an empty key (no EA could ever connect with it).
    in.bridge_host = "corvane.localhost";
    in.api_key = "";
    r = run_connect_sequence(fx.env, in);
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_FALSE(r.steps[2].ok);
    EXPECT_EQ(r.steps[2].note, "the bridge key is empty: set an API key in Settings first");
    EXPECT_FALSE(fs::exists(dir / "MQL5/Presets/Gantrel.set"));

    // Step 2 without the carried program.
    in.api_key = "k";
    fx.env.carried_ea_dir.reset();
    r = run_connect_sequence(fx.env, in);
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.steps[1].note,
              "the Gantrel EA program (Gantrel.ex5) is not bundled with this build, so it cannot be installed");
}

TEST_F(Connect, LinuxWithoutRelayNamesThePortToUse) {
    fx.env.admin = admin::default_admin_runner();
    in.listen_port = 47821;
    engine::testing::ReservedPort closed;
    in.bridge_port = closed.port();
    auto r = run_connect_sequence(fx.env, in);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_FALSE(r.steps[0].ok);
    EXPECT_NE(r.steps[0].note.find("Set the bridge port to 47821 in Settings"), std::string::npos) << r.steps[0].note;
}

TEST(SetupStatus, FieldsChecksAndLatestCopy) {
    SetupFixture fx;
    put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n");
    const auto d = fx.user_terminal("T", false);
    put(d / "MQL4/Logs/20261217.log", "Gantrel: WebRequest not allowed\n");
    fx.set_running("terminal.exe", true);

    auto s = collect_setup_status(fx.env, "corvane.localhost", 80, 0);
    EXPECT_TRUE(s.hosts_ok);
    EXPECT_TRUE(s.mt4_running);
    EXPECT_TRUE(s.webrequest_blocked);  // an empty address counts
    EXPECT_FALSE(s.forward_needed);
    EXPECT_FALSE(s.forward_ok);  // listening nowhere
    s.terminals[0].data_dir = "D";
    EXPECT_EQ(setup_status_json(s),
              R"({"host":"corvane.localhost","hosts_ok":true,"hosts_path":"/etc/hosts","terminals":[{"data_dir":"D",)"
              R"("platform":"MT4","running":true,"install_dir":null,"name":"T","ea_installed":false,)"
              R"("ea_compiled":false,"ea_version":null,"blocked_url":"","ea_removed":false}],)"
              R"("bundled_ea_version":"3.05","can_compile":true,"mt4_running":true,"webrequest_blocked":true,)"
              R"("forward_needed":false,"forward_ok":false,"bridge_port":80,"listen_port":0})");

    EXPECT_TRUE(collect_setup_status(fx.env, "other", 80, 80).forward_ok);  // same port, no probe
    {
        engine::testing::CannedServer bridge("HTTP/1.1 200 OK\r\n\r\nok");
        auto relayed = collect_setup_status(fx.env, "other", bridge.port(), 47821);
        EXPECT_TRUE(relayed.forward_needed);
        EXPECT_TRUE(relayed.forward_ok);
        EXPECT_EQ(bridge.requests(), 1);
    }
    engine::testing::ReservedPort closed;
    auto silent = collect_setup_status(fx.env, "x", closed.port(), 47821);
    EXPECT_FALSE(silent.forward_ok);
    EXPECT_FALSE(silent.hosts_ok);
    auto latest = latest_setup_status();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->second.host, "x");
}

}  // namespace
}  // namespace corvane::ea_setup
