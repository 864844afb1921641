#include "app/commands/app_prefs_commands.hpp"

#include <mutex>

#include <gtest/gtest.h>

#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

struct AppPrefs : ::testing::Test {
    void SetUp() override {
        AppPrefsContext c;
        c.with_settings = [this](const std::function<void(settings::Settings&)>& fn) {
            std::lock_guard l(mutex);
            fn(stored);
        };
        c.save = [this](const settings::Settings& s) -> Status {
            if (!save_ok) return fail("No space left on device (os error 28)");
            saved = s;
            return {};
        };
        c.login_enabled = [this] { return login_on; };
        c.set_login = [this](bool on) -> Status {
            if (!login_ok) return fail("Read-only file system (os error 30)");
            login_on = on;
            return {};
        };
        register_app_prefs_commands(dispatcher, std::move(c));
    }
    std::string call(const std::string& command, Json args = Json::object()) {
        std::string got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) { got = r ? shell::answer_text(*r) : "!" + r.error().message; });
        return got;
    }
    std::mutex mutex;
    settings::Settings stored = settings::default_settings();
    std::optional<settings::Settings> saved;
    bool login_on = false, login_ok = true, save_ok = true;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(AppPrefs, StartAtLoginIsTheSystemsEntryAndTheNoticeFlagIsKept) {
    login_on = true;
    auto got = parse_json(call("get_app_prefs"));
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["launch_at_login"], true);
    EXPECT_EQ(got->size(), 13u);

    stored.prefs.background_notice_shown = true;
    Json prefs = parse_json(settings::app_prefs_to_text(settings::AppPrefs{})).value();
    prefs["launch_at_login"] = false;
    prefs["start_hidden"] = false;
    prefs["background_notice_shown"] = false;
    EXPECT_EQ(call("set_app_prefs", Json::object({{"prefs", prefs}})), "null");
    EXPECT_FALSE(login_on);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->prefs.start_hidden);
    EXPECT_TRUE(saved->prefs.background_notice_shown);
}

TEST_F(AppPrefs, RefusalsStoreNothing) {
    Json prefs = parse_json(settings::app_prefs_to_text(settings::AppPrefs{})).value();
    prefs["watchdog_mt_offline_minutes"] = 2000;
    EXPECT_EQ(call("set_app_prefs", Json::object({{"prefs", prefs}})),
              "!the watchdog waits 0-72 hours, 0-20 failures and 0-1440 minutes");
    prefs["watchdog_mt_offline_minutes"] = 15;
    prefs["launch_at_login"] = true;
    prefs["start_hidden"] = false;
    login_ok = false;
    EXPECT_EQ(call("set_app_prefs", Json::object({{"prefs", prefs}})),
              "!could not enable start at login: Read-only file system (os error 30)");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(stored.prefs.start_hidden);
}

}  // namespace
}  // namespace corvane::commands
