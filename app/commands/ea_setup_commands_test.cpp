#include "app/commands/ea_setup_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/test_support/ea_setup_fixture.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using ea_setup::testing::put;
using ea_setup::testing::slurp;

class EaSetupCommands : public ::testing::Test {
protected:
    void SetUp() override {
        settings.bridge_port = 47821;
        settings.api_key = "the-key";
        EaSetupContext c;
        c.with_settings = [this](const std::function<void(settings::Settings&)>& fn) { fn(settings); };
        c.listen_port = [this] { return listen; };
        c.env = [this] { return fx.env; };
        register_ea_setup_commands(dispatcher, std::move(c));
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

    ea_setup::testing::SetupFixture fx;
    settings::Settings settings = settings::default_settings();
    std::uint16_t listen = 47821;
    dispatch::Dispatcher dispatcher{dispatch::inline_executors()};
};

TEST_F(EaSetupCommands, AddHostsEntryUsesTheSavedHostAndAnswersNull) {
    settings.bridge_host = "saved.localhost";
    bool lock_held = false;
    fx.runner->effect = [&](std::string_view) {
        // The administrator step runs under the set-up run lock: no other set-up run interleaves.
        std::thread other([&] {
            lock_held = !ea_setup::setup_run_lock().try_lock();
            if (!lock_held) ea_setup::setup_run_lock().unlock();
        });
        other.join();
        put(fx.env.hosts_file, "127.0.0.1 saved.localhost\n");
    };
    EXPECT_EQ(call("add_hosts_entry", Json{{"host", "ignored"}}), "null");
    ASSERT_EQ(fx.runner->scripts.size(), 1u);
    EXPECT_TRUE(lock_held);
    EXPECT_NE(fx.runner->scripts[0].find("127.0.0.1 saved.localhost"), std::string::npos);
    EXPECT_EQ(call("add_hosts_entry"), "null");  // "already set" is success too

    settings.bridge_host = "bad_host";
    EXPECT_EQ(call("add_hosts_entry"), "!invalid host name");
}

TEST_F(EaSetupCommands, ConnectWritesTheSettingsValues) {
    put(fx.env.hosts_file, "127.0.0.1 corvane.localhost\n");
    const auto dir = fx.user_terminal("T", false);
    put(dir / "terminal.exe", "MZ");
    settings.brief.symbols = {};
    const std::string answer = call("connect_one_click", Json{{"dataDir", dir.string()}, {"restart", false}});
    auto j = parse_json(answer);
    ASSERT_TRUE(j) << answer;
    EXPECT_EQ((*j)["steps"].size(), 4u) << answer;
    EXPECT_EQ((*j)["launched"], true) << answer;
    EXPECT_EQ(slurp(dir / "MQL4/Presets/Gantrel.set"),
              "ApiBaseUrl=http://corvane.localhost:47821\r\nApiKey=the-key\r\nPollSeconds=1\r\n");
    EXPECT_NE(slurp(dir / "config/corvane.ini").find("\r\nSymbol=EURUSD\r\n"), std::string::npos);

    settings.brief.symbols = {"XAUUSD.m", "EURUSD"};
    call("connect_one_click", Json{{"dataDir", dir.string()}, {"restart", false}});
    EXPECT_NE(slurp(dir / "config/corvane.ini").find("\r\nSymbol=XAUUSD.m\r\n"), std::string::npos);

    EXPECT_EQ(call("connect_one_click", Json{{"dataDir", (fx.root / "x").string()}, {"restart", false}}),
              "!not a MetaTrader data folder (no MQL4 or MQL5 inside)");
    EXPECT_TRUE(call("connect_one_click", Json{{"dataDir", dir.string()}}).starts_with("!invalid args `restart`"));
    EXPECT_TRUE(call("update_eas", Json{{"restart", true}}).starts_with("!invalid args `reloadCurrent`"));
}

}  // namespace
}  // namespace corvane::commands
