#include "platform/keychain/keychain.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::keychain {
namespace {

TEST(Keychain, PartsIndexForm) {
    using namespace std::string_literals;
    EXPECT_EQ(parts_count("\x01parts:3"s), 3u);
    EXPECT_EQ(parts_count("\x01parts:+12"s), 12u);
    for (std::string bad : {"\x01parts:"s, "\x01parts:+"s, "\x01parts:-2"s, "\x01parts:" + std::string(21, '9'), "parts:3"s})
        EXPECT_EQ(parts_count(bad), 0u) << bad;
}

TEST(Keychain, SecretsOverAStoreJoinAndRemoveParts) {
    auto store = make_memory_keychain();
    ASSERT_TRUE(store->write("k", "\x01parts:3"));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(store->write("k#" + std::to_string(i), std::string(1, char('a' + i - 1))));
    EXPECT_EQ(secret_get("k", *store), "abc");
    ASSERT_TRUE(secret_set("k", "whole", *store));
    EXPECT_EQ(secret_get("k", *store), "whole");
    EXPECT_FALSE(store->read_raw("k#1")->has_value());
    EXPECT_FALSE(store->read_raw("k#2")->has_value());
    EXPECT_TRUE(secret_delete("never-saved", *store));
    ASSERT_TRUE(secret_delete("k", *store));
    EXPECT_FALSE(secret_get("k", *store));
    ASSERT_TRUE(store->write("empty", ""));
    EXPECT_FALSE(secret_get("empty", *store));
}

// The Secret Service of a session started for the test: a private D-Bus session with an unlocked
// gnome-keyring, HOME and XDG_RUNTIME_DIR in temporary folders. The test re-runs itself inside it.
TEST(KeychainIntegration, RoundTripThroughTheSecretService) {
    if (std::getenv("CORVANE_KEYCHAIN_SESSION")) {
        auto store = make_system_keychain();
        const std::string name = "corvane_test_item";
        ASSERT_TRUE(secret_set(name, "s3cret value", *store));
        EXPECT_EQ(secret_get(name, *store), "s3cret value");
        ASSERT_TRUE(secret_set(name, "second", *store));
        EXPECT_EQ(secret_get(name, *store), "second");
        ASSERT_TRUE(secret_delete(name, *store));
        EXPECT_FALSE(secret_get(name, *store));
        EXPECT_TRUE(secret_delete(name, *store));
        return;
    }
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0)
        GTEST_SKIP() << "dbus-run-session is not installed (Debian package dbus-daemon); the Secret Service round trip "
                        "needs it";
    if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
        GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring)";

    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/corvane-keyring-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string script = "printf 'testpass' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                         "exec \"$0\" --gtest_filter=KeychainIntegration.RoundTripThroughTheSecretService";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("CORVANE_KEYCHAIN_SESSION", "1", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::string log = (root / "session.log").string();
        std::FILE* f = std::freopen(log.c_str(), "w", stdout);
        (void)f;
        ::dup2(::fileno(stdout), 2);
        ::execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "sh", "-c", script.c_str(), self.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(root / "session.log");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(KeychainIntegration, WithoutASessionBusTheSentenceSaysSo) {
    if (std::getenv("CORVANE_KEYCHAIN_SESSION")) GTEST_SKIP() << "runs outside the private session only";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A bus address that leads nowhere and no display to autolaunch one.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-bus", 1);
        ::unsetenv("DISPLAY");
        auto store = make_system_keychain();
        auto r = secret_set("x", "y", *store);
        bool ok = !r && r.error().message.starts_with("could not save to the system keychain: No system keychain is available: ");
        auto g = store->read_raw("x");
        ok = ok && !g && g.error().message.starts_with("No system keychain is available: ");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace corvane::keychain
