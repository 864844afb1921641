#include "app/commands/notify_commands.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/settings_commands.hpp"
#include "app/settings/settings_file.hpp"
#include "app/state/app.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "platform/keychain/keychain.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

namespace fs = std::filesystem;
using settings::Settings;

class NotifyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / fmt::format("corvane-notify-cmd-{}", ::getpid());
        fs::remove_all(root);
        fs::create_directories(root);
        settings = settings::default_settings();
        keychain::install_keychain_for_tests(keychain::make_memory_keychain());
        app = std::make_unique<app::App>(app::LaunchOptions{}, root, std::make_unique<shell::Shell>(shell::ShellOptions{}));

        auto with = [this](const std::function<void(Settings&)>& fn) {
            std::lock_guard l(mutex);
            fn(settings);
        };
        SettingsContext s;
        s.with_settings = with;
        s.save = [this](const Settings& v) { return settings::save_settings(v, root / "data"); };
        s.data_dir = root / "data";
        s.emit = [](std::string_view, const Json&) {};
        s.forget_channel_delivery = forget_channel_delivery(runtime);
        register_settings_commands(dispatcher, std::move(s));

        NotifyContext n;
        n.with_settings = with;
        n.runtime = runtime;
        n.app = app.get();
        register_notify_commands(dispatcher, std::move(n));
    }
    void TearDown() override {
        app.reset();
        fs::remove_all(root);
    }

    std::string call(const std::string& command, Json args = Json::object()) {
        std::vector<std::string> got;
        dispatch::command_handler(dispatcher)(shell::Invocation{"main", command, std::move(args), std::nullopt},
                                              [&](Result<Json> r) {
                                                  got.push_back(r ? shell::answer_text(*r) : "!" + r.error().message);
                                              });
        EXPECT_EQ(got.size(), 1u) << command;
        return got.empty() ? "" : got.front();
    }

    fs::path root;
    std::mutex mutex;
    Settings settings;
    std::shared_ptr<notify::RuntimeMutex> runtime = notify::make_runtime();
    std::unique_ptr<app::App> app;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

constexpr const char* kFreshDelivery =
    R"({"last_ok_ms":null,"last_error":null,"last_error_ms":null,"sent":0,"failed":0,"dropped":0,"queued":0})";

TEST_F(NotifyCommands, StatusKeepsItsKeyOrderAndDisconnectResetsOnlyThatChannel) {
    ASSERT_TRUE(keychain::secret_set("telegram_bot_token", "123:token"));
    settings.notify.include_amounts = true;
    settings.notify.disconnect_minutes = 12;
    settings.notify.telegram = {true, {}, "@my_bot"};
    settings.notify.telegram.events.radar = true;
    settings.notify.telegram.events.risk = false;
    settings.notify.telegram_chat_id = "-100123";
    settings.notify.discord = {true, {}, "alerts \"hook\""};
    {
        auto rt = runtime->lock();
        auto& tg = rt->at(notify::AlertChannel::telegram);
        tg.stats = {1'700'000'000'000, "Telegram said: Too Many Requests", 1'700'000'000'500, 7, 2, 1, 0};
        tg.secret = "123:token";
        rt->at(notify::AlertChannel::discord).stats.sent = 3;
    }
    const std::string telegram_events =
        R"({"trade_opened":true,"trade_closed":true,"stop_modified":true,"alert":true,"risk":false,"brief":true,"problem":true,"update":true,"radar":true})";
    const std::string discord_events =
        R"({"trade_opened":true,"trade_closed":true,"stop_modified":true,"alert":true,"risk":true,"brief":true,"problem":true,"update":true,"radar":false})";
    EXPECT_EQ(call("notify_status"),
              R"({"include_amounts":true,"disconnect_minutes":12,"strategy_health":false,"telegram":{"on":true,"label":"@my_bot","events":)" +
                  telegram_events +
                  R"(,"delivery":{"last_ok_ms":1700000000000,"last_error":"Telegram said: Too Many Requests","last_error_ms":1700000000500,"sent":7,"failed":2,"dropped":1,"queued":0}},"telegram_chat_id":"-100123","discord":{"on":true,"label":"alerts \"hook\"","events":)" +
                  discord_events +
                  R"(,"delivery":{"last_ok_ms":null,"last_error":null,"last_error_ms":null,"sent":3,"failed":0,"dropped":0,"queued":0}}})");

    // A refused channel name changes nothing in the runtime.
    EXPECT_EQ(call("notify_disconnect", {{"channel", "Telegram"}}), "!unknown channel Telegram");
    EXPECT_EQ(runtime->lock()->at(notify::AlertChannel::telegram).stats.sent, 7u);

    EXPECT_EQ(call("notify_disconnect", {{"channel", "telegram"}}), "null");
    EXPECT_FALSE(runtime->lock()->at(notify::AlertChannel::telegram).secret.has_value());
    EXPECT_EQ(call("notify_status"),
              R"({"include_amounts":true,"disconnect_minutes":12,"strategy_health":false,"telegram":{"on":false,"label":"","events":)" +
                  telegram_events + R"(,"delivery":)" + kFreshDelivery +
                  R"(},"telegram_chat_id":"","discord":{"on":true,"label":"alerts \"hook\"","events":)" + discord_events +
                  R"(,"delivery":{"last_ok_ms":null,"last_error":null,"last_error_ms":null,"sent":3,"failed":0,"dropped":0,"queued":0}}})");
}

TEST_F(NotifyCommands, StatusWithoutARuntimeShowsNothingDelivered) {
    dispatch::Dispatcher bare{dispatch::inline_executors()};
    NotifyContext n;
    n.with_settings = [this](const std::function<void(Settings&)>& fn) { fn(settings); };
    register_notify_commands(bare, std::move(n));
    std::string got;
    dispatch::command_handler(bare)(shell::Invocation{"main", "notify_status", Json::object(), std::nullopt},
                                    [&](Result<Json> r) { got = r ? shell::answer_text(*r) : r.error().message; });
    EXPECT_NE(got.find(std::string(R"("delivery":)") + kFreshDelivery + "}"), std::string::npos) << got;
    EXPECT_TRUE(got.starts_with(R"({"include_amounts":false,"disconnect_minutes":5,"strategy_health":false,)")) << got;
}

TEST(UpdateNotice, NotesBecomeOneLineOfAtMost120CharactersBeforeTheBody) {
    const std::string body =
        "Open Orrelby Corvane and choose Install and restart. MetaTrader reconnects by itself; positions and stops "
        "stay with your broker.";
    std::string long_line;
    for (int i = 0; i < 150; ++i) long_line += "\xC3\xA9\xC3\xA9";  // 300 two-byte characters
    struct Case {
        std::optional<std::string> notes;
        std::string first_line;  // empty: the body alone
    };
    const std::vector<Case> cases = {
        {std::nullopt, ""},
        {"   \n\t  \r\n ", ""},
        {"Faster charts\r\nSecond line", "Faster charts"},
        {"Fixes\nmore", "Fixes"},
        {"\n\n  Leading blank lines\nrest", "Leading blank lines"},
        {long_line + "\nnext", text::truncate_chars(long_line, 120)},
    };
    for (const auto& c : cases) {
        auto n = update_notice("1.2.3", c.notes);
        EXPECT_EQ(n.title, "Orrelby Corvane 1.2.3 is ready to install");
        EXPECT_EQ(n.body, c.first_line.empty() ? body : c.first_line + "\n" + body) << c.notes.value_or("(none)");
    }
    EXPECT_EQ(text::char_count(text::truncate_chars(long_line, 120)), 120u);
}

TEST_F(NotifyCommands, UpdateShowsTheNoticeRaisesTheTradeAlertAndLogsIt) {
    std::vector<Json> alerts;
    app->shell().listen("trade-alert", [&](const Json& p) { alerts.push_back(p); });
    log::Capture capture;
    EXPECT_EQ(call("notify_update", {{"version", "0.6.0"}, {"notes", "Quicker start\r\nand more"}}), "null");

    auto shown = app->shell().notifications();
    ASSERT_EQ(shown.size(), 1u);  // the desktop copy is shown once, with the full text
    EXPECT_EQ(shown[0]["title"], "Orrelby Corvane 0.6.0 is ready to install");
    EXPECT_EQ(shown[0]["body"],
              "Quicker start\nOpen Orrelby Corvane and choose Install and restart. MetaTrader reconnects by itself; "
              "positions and stops stay with your broker.");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]["title"], "Orrelby Corvane 0.6.0 is ready to install");
    EXPECT_EQ(alerts[0]["body"], "Open the app and choose Install and restart.");
    EXPECT_EQ(alerts[0]["urgent"], false);
    EXPECT_TRUE(capture.contains("update available: 0.6.0")) << capture.text();

    EXPECT_EQ(call("notify_update", Json::object()).substr(0, 1), "!");
    EXPECT_EQ(alerts.size(), 1u);
}

}  // namespace
}  // namespace corvane::commands
