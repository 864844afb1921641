#include "engine/ea_setup/hosts_relay.hpp"

#include <gtest/gtest.h>

#include "core/text/text.hpp"
#include "engine/test_support/ea_setup_fixture.hpp"
#include "engine/test_support/one_shot_server.hpp"
#include "platform/process/process.hpp"

namespace corvane::ea_setup {
namespace {

using engine::testing::CannedServer;
using testing::put;
using testing::SetupFixture;
using testing::slurp;
namespace fs = std::filesystem;

constexpr const char* kHealthy = "HTTP/1.1 200 OK\r\n\r\nok";

// The shell script inside a full-run AppleScript.
std::string script_of(const std::string& applescript) {
    const std::string head = "do shell script \"printf '%s' '";
    const std::string tail = "' | base64 -D | /bin/sh\" with administrator privileges";
    EXPECT_TRUE(applescript.starts_with(head)) << applescript;
    EXPECT_TRUE(applescript.ends_with(tail)) << applescript;
    return text::base64_decode(applescript.substr(head.size(), applescript.size() - head.size() - tail.size())).value_or("");
}

TEST(HostNameCheck, RefusesAnythingButLettersDigitsDashAndDot) {
    for (const char* ok : {"corvane.localhost", "a", "A-1.b2", "x.y.z"}) EXPECT_TRUE(valid_host_name(ok)) << ok;
    const std::string long_label(64, 'a');
    const std::string long_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                                  "." + std::string(63, 'd');  // 255
    for (const std::string& bad : std::vector<std::string>{"", "a_b", "a b", "a/b", "a'b", "a\"b", "a;b", "$(id)", "a`b`", "%n", "a\\b", "a\nb", "caf\xC3\xA9", ".a",
          "a.", "a..b", long_label, long_name})
        EXPECT_FALSE(valid_host_name(bad)) << bad;
    EXPECT_TRUE(valid_host_name(std::string(63, 'a')));
}

TEST(RelayTexts, ScriptPlistAndAppleScriptsByteForByte) {
    EXPECT_EQ(hosts_only_applescript("127.0.0.1 corvane.localhost"),
              "do shell script \"printf '\\\\n127.0.0.1 corvane.localhost\\\\n' >> /etc/hosts\" with administrator "
              "privileges");

    const std::string plist = relay_plist(80, 47821);
    const std::string script = relay_script(true, "127.0.0.1 corvane.localhost", 80, 47821);
    EXPECT_EQ(script,
              "set -e\n"
              "printf '\\n127.0.0.1 corvane.localhost\\n' >> /etc/hosts\n"
              "launchctl bootout system/com.corvane.portforward >/dev/null 2>&1 || true\n"
              "/sbin/pfctl -a 'com.apple/250.Corvane' -F all >/dev/null 2>&1 || true\n"
              "rm -f /etc/pf.anchors/com.corvane\n"
              "cat > /Library/LaunchDaemons/com.corvane.portforward.plist <<'PLIST'\n" +
                  plist +
                  "PLIST\n"
                  "chown root:wheel /Library/LaunchDaemons/com.corvane.portforward.plist; chmod 644 "
                  "/Library/LaunchDaemons/com.corvane.portforward.plist\n"
                  "launchctl bootstrap system /Library/LaunchDaemons/com.corvane.portforward.plist\n");
    EXPECT_EQ(relay_script(false, "127.0.0.1 corvane.localhost", 80, 47821).find("/etc/hosts"), std::string::npos);
    EXPECT_NE(plist.find("    <key>ProgramArguments</key>\n    <array>\n        <string>/usr/bin/nc</string>\n"
                         "        <string>-w</string>\n        <string>5</string>\n        <string>127.0.0.1</string>\n"
                         "        <string>47821</string>\n    </array>\n"),
              std::string::npos);
    EXPECT_NE(plist.find("<key>SockServiceName</key>\n            <string>80</string>"), std::string::npos);
    EXPECT_TRUE(plist.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC"));

    // The decoded script is what was built, and it is valid shell.
    const std::string applescript = full_run_applescript(text::base64_encode(script));
    EXPECT_EQ(script_of(applescript), script);
    SetupFixture fx;
    put(fx.root / "script.sh", script);
    auto rc = process::run(process::Command{"/bin/sh", {"-n", (fx.root / "script.sh").string()}, {}});
    ASSERT_TRUE(rc);
    EXPECT_EQ(*rc, 0);
}

TEST(EnsureHostsAndRelay, NoRelayNeeded) {
    SetupFixture fx;
    put(fx.env.hosts_file, "127.0.0.1 Corvane.Localhost\n");
    for (std::uint16_t listen : {0, 80})
        EXPECT_EQ(ensure_hosts_and_relay(fx.env, "corvane.localhost", 80, listen), "already set");
    EXPECT_TRUE(fx.runner->scripts.empty());

    // Hosts-only run: the entry appears (the fake stands in for the prompt).
    put(fx.env.hosts_file, "127.0.0.1 localhost\n");
    fx.runner->effect = [&](std::string_view) { put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n"); };
    EXPECT_EQ(ensure_hosts_and_relay(fx.env, "corvane.localhost", 80, 0), "added");
    ASSERT_EQ(fx.runner->scripts.size(), 1u);
    EXPECT_EQ(fx.runner->scripts[0], hosts_only_applescript("127.0.0.1 corvane.localhost"));

    // Cancelled prompt: the exit status is not looked at, the file is.
    put(fx.env.hosts_file, "127.0.0.1 localhost\n");
    fx.runner->effect = nullptr;
    fx.runner->outcome = 1;
    auto r = ensure_hosts_and_relay(fx.env, "corvane.localhost", 80, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "The hosts file was not changed (cancelled?). Add this line manually to /etc/hosts: 127.0.0.1 "
              "corvane.localhost");

    // osascript cannot be started: the system's text.
    fx.runner->outcome = fail("No such file or directory");
    r = ensure_hosts_and_relay(fx.env, "corvane.localhost", 80, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "No such file or directory");
}

TEST(EnsureHostsAndRelay, HostileNamesNeverReachTheRunner) {
    SetupFixture fx;
    for (const char* host : {"", "a b", "x'; rm -rf / #", "$(reboot)", "a\n127.0.0.1 evil", "under_score"}) {
        for (std::uint16_t listen : {0, 47821}) {
            engine::testing::ReservedPort closed;
            auto r = ensure_hosts_and_relay(fx.env, host, closed.port(), listen);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, "invalid host name") << host;
        }
    }
    EXPECT_TRUE(fx.runner->scripts.empty());
    EXPECT_EQ(slurp(fx.env.hosts_file), "127.0.0.1 localhost\n");
}

TEST(EnsureHostsAndRelay, RelayNeeded) {
    SetupFixture fx;
    // Port answering and entry present: nothing to do.
    {
        CannedServer bridge(kHealthy);
        put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n");
        EXPECT_EQ(ensure_hosts_and_relay(fx.env, "corvane.localhost", bridge.port(), 47821), "already set");
        // Port answering, entry missing: only the hosts line.
        put(fx.env.hosts_file, "");
        fx.runner->effect = [&](std::string_view) { put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n"); };
        EXPECT_EQ(ensure_hosts_and_relay(fx.env, "corvane.localhost", bridge.port(), 47821), "added");
        ASSERT_EQ(fx.runner->scripts.size(), 1u);
        EXPECT_TRUE(fx.runner->scripts[0].starts_with("do shell script \"printf '\\\\n127.0.0.1"));
    }

    // Port silent, entry present: the full run without the printf line.
    engine::testing::ReservedPort closed;
    const std::uint16_t port = closed.port();
    fx.runner->scripts.clear();
    fx.runner->effect = nullptr;
    auto r = ensure_hosts_and_relay(fx.env, "corvane.localhost", port, 47821);
    ASSERT_EQ(fx.runner->scripts.size(), 1u);
    EXPECT_EQ(script_of(fx.runner->scripts[0]), relay_script(false, "127.0.0.1 corvane.localhost", port, 47821));
    // Nothing listens on P: ten probes 300 ms apart, then the sentence about P (entry present).
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              fmt::format("Port {0} still does not reach the app. Another program (a web server, Docker) may be using "
                          "port {0}: stop it and press the button again. If nothing else uses it, restart the "
                          "computer; the relay starts with it.",
                          port));
    EXPECT_EQ(fx.sleeps, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(300)));

    // Entry absent and the run changed nothing.
    put(fx.env.hosts_file, "");
    fx.runner->effect = nullptr;
    r = ensure_hosts_and_relay(fx.env, "corvane.localhost", port, 47821);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Nothing was changed (cancelled?).");
    EXPECT_NE(script_of(fx.runner->scripts.back()).find("printf '\\n127.0.0.1 corvane.localhost\\n' >> /etc/hosts\n"),
              std::string::npos);

    // Prompt cancelled in the full run.
    fx.runner->outcome = 1;
    r = ensure_hosts_and_relay(fx.env, "corvane.localhost", port, 47821);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cancelled, or the commands failed");
}

TEST(EnsureHostsAndRelay, RelayAnswersAfterTheRun) {
    SetupFixture fx;
    engine::testing::ReservedPort closed;
    const std::uint16_t p = closed.port();
    // The run "installs the relay": port P starts answering.
    std::unique_ptr<CannedServer> relay;
    fx.runner->effect = [&](std::string_view) { relay = std::make_unique<CannedServer>(kHealthy, closed); };
    auto r = ensure_hosts_and_relay(fx.env, "corvane.localhost", p, 47821);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, fmt::format("hosts entry set; port {} is relayed to the app (port 47821)", p));
    EXPECT_TRUE(fx.sleeps.empty());
}

TEST(EnsureHostsAndRelay, SystemWithoutAdministratorSteps) {
    SetupFixture fx;
    fx.env.admin = admin::default_admin_runner();
    engine::testing::ReservedPort closed;
    const std::uint16_t port = closed.port();
    auto r = ensure_hosts_and_relay(fx.env, "corvane.localhost", 80, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "The hosts file cannot be changed from the app on this system. Add this line manually to /etc/hosts: "
              "127.0.0.1 corvane.localhost");
    r = ensure_hosts_and_relay(fx.env, "corvane.localhost", port, 47821);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              fmt::format("Port {} does not reach the app, and this system cannot relay it. Set the bridge port to "
                          "47821 in Settings (the port the app listens on) and press the button again. Also add this "
                          "line to /etc/hosts: 127.0.0.1 corvane.localhost",
                          port));
}

}  // namespace
}  // namespace corvane::ea_setup
