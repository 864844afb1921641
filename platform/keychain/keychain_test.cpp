#include "platform/keychain/keychain.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace corvane::keychain {
namespace {

class Keychain : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::shared_ptr<Backend>(memory_backend());
        set_backend(store);
    }
    void TearDown() override { set_backend(nullptr); }
    void put(const std::string& name, const std::string& value) { ASSERT_TRUE(store->write(name, value)); }
    bool has(const std::string& name) { return store->read(name)->has_value(); }
    std::shared_ptr<Backend> store;
};

const std::string kMarker = "\x01parts:";

TEST_F(Keychain, ReadsPlainAndSplitValues) {
    EXPECT_EQ(secret_get("tiingo_api_key"), std::nullopt);
    put("tiingo_api_key", "");
    EXPECT_EQ(secret_get("tiingo_api_key"), std::nullopt);
    struct Case {
        std::string stored;
        std::optional<std::string> want;
    };
    put("k#1", "ab");
    put("k#2", kMarker + "9");  // a part is joined as plain text
    put("k#3", "cd");
    const Case cases[] = {
        {"short", "short"},
        {kMarker, kMarker},
        {kMarker + "+", kMarker + "+"},
        {kMarker + "-1", kMarker + "-1"},
        {kMarker + "2x", kMarker + "2x"},
        {kMarker + " 2", kMarker + " 2"},
        {kMarker + "18446744073709551616", kMarker + "18446744073709551616"},
        {kMarker + "0", std::nullopt},
        {kMarker + "+2", "ab" + kMarker + "9"},
        {kMarker + "3", "ab" + kMarker + "9cd"},
        {kMarker + "4", std::nullopt},  // part 4 is missing
        {kMarker + "18446744073709551615", std::nullopt},
    };
    for (const auto& c : cases) {
        put("k", c.stored);
        EXPECT_EQ(secret_get("k"), c.want) << c.stored.substr(1);
    }
    ASSERT_TRUE(store->remove("k#2"));
    put("k", kMarker + "3");
    EXPECT_EQ(secret_get("k"), std::nullopt);
}

TEST_F(Keychain, WritingAndDeletingRemoveTheParts) {
    put("telegram_bot_token", kMarker + "2");
    put("telegram_bot_token#1", "12");
    put("telegram_bot_token#2", "34");
    ASSERT_TRUE(secret_set("telegram_bot_token", "whole"));
    EXPECT_EQ(secret_get("telegram_bot_token"), "whole");
    EXPECT_FALSE(has("telegram_bot_token#1"));
    EXPECT_FALSE(has("telegram_bot_token#2"));

    put("discord_webhook_url", kMarker + "1");
    put("discord_webhook_url#1", "x");
    ASSERT_TRUE(secret_delete("discord_webhook_url"));
    EXPECT_FALSE(has("discord_webhook_url"));
    EXPECT_FALSE(has("discord_webhook_url#1"));
    EXPECT_TRUE(secret_delete("never_stored"));

    // A count far beyond the parts that exist does not keep the clean-up going.
    put("x", kMarker + "18446744073709551615");
    put("x#1", "a");
    ASSERT_TRUE(secret_delete("x"));
    EXPECT_FALSE(has("x#1"));
}

TEST_F(Keychain, StoreFailuresAreSentences) {
    struct Failing final : Backend {
        Result<std::optional<std::string>> read(std::string_view) override { return fail("no bus"); }
        Status write(std::string_view, std::string_view) override { return fail("Cannot autolaunch D-Bus"); }
        Status remove(std::string_view) override { return fail("Cannot autolaunch D-Bus"); }
    };
    set_backend(std::make_shared<Failing>());
    EXPECT_EQ(secret_get("anthropic_api_key"), std::nullopt);
    EXPECT_EQ(secret_set("anthropic_api_key", "k").error().message, "could not save to the system keychain: Cannot autolaunch D-Bus");
    EXPECT_EQ(secret_delete("anthropic_api_key").error().message, "Cannot autolaunch D-Bus");
}

// The real Secret Service: a private session bus with an unlocked keyring of its own. The test runs
// itself again inside it.
TEST(SecretService, RoundTripOnAPrivateSessionBus) {
    if (std::getenv("CORVANE_KEYCHAIN_CHILD") != nullptr) {
        set_backend(std::shared_ptr<Backend>(secret_service_backend()));
        ASSERT_TRUE(secret_set("anthropic_api_key", "sk-test-1")) << secret_set("anthropic_api_key", "x").error().message;
        EXPECT_EQ(secret_get("anthropic_api_key"), "sk-test-1");
        ASSERT_TRUE(secret_set("anthropic_api_key", "sk-test-2"));
        EXPECT_EQ(secret_get("anthropic_api_key"), "sk-test-2");
        ASSERT_TRUE(secret_delete("anthropic_api_key"));
        EXPECT_EQ(secret_get("anthropic_api_key"), std::nullopt);
        EXPECT_TRUE(secret_delete("anthropic_api_key"));
        set_backend(nullptr);
        return;
    }
    if (::access("/usr/bin/dbus-run-session", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0)
        GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    char tmpl[] = "/tmp/corvane-keyring-XXXXXX";
    std::filesystem::path root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root / "home");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    std::string cmd = fmt::format(
        "env -i PATH=/usr/bin:/bin HOME='{0}/home' XDG_RUNTIME_DIR='{0}/run' CORVANE_KEYCHAIN_CHILD=1 "
        "dbus-run-session -- sh -c \"printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
        "exec '{1}' --gtest_filter=SecretService.RoundTripOnAPrivateSessionBus\" >'{0}/out.txt' 2>&1",
        root.string(), self);
    int status = std::system(cmd.c_str());
    std::string out;
    if (FILE* f = std::fopen((root / "out.txt").c_str(), "r")) {
        char buf[4096];
        size_t r;
        while ((r = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, r);
        std::fclose(f);
    }
    std::filesystem::remove_all(root);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace corvane::keychain
