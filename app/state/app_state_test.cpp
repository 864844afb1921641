#include "app/state/app_state.hpp"

#include <gtest/gtest.h>

#include "app/state/app.hpp"
#include "app/state/companion_state.hpp"

namespace corvane::app {
namespace {


TEST(AppStateTest, AbsentUntilManagedThenTheFirstStays) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    EXPECT_EQ(try_app_state(*app), nullptr);
    try {
        app_state(*app);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "state() called before manage() for corvane_desktop_lib::AppState");
    }
    auto first = std::make_shared<AppState>();
    first->data_dir = "/first";
    app->shell().manage(first);
    auto second = std::make_shared<AppState>();
    second->data_dir = "/second";
    app->shell().manage(second);
    EXPECT_EQ(&app_state(*app), first.get());
    EXPECT_EQ(app_state(*app).data_dir, "/first");
}

TEST(AppStateTest, CompanionStateAndItsLockSurviveAPanickingHolder) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    EXPECT_EQ(try_companion_state(*app), nullptr);
    app->shell().manage(std::make_shared<CompanionState>());
    auto state = try_companion_state(*app);
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(companion_runtime_lock(*state)->talk_open);
    try {
        auto runtime = companion_runtime_lock(*state);
        runtime->talk_open = true;
        throw std::runtime_error("panic in the companion");
    } catch (const std::runtime_error&) {
    }
    auto runtime = companion_runtime_lock(*state);
    EXPECT_TRUE(runtime->talk_open);
    bool reported = false;
    for (const auto& r : sync::recovered_locks()) {
        if (r.type == "Runtime" && r.place.find("app_state_test.cpp") != std::string::npos) reported = true;
    }
    EXPECT_TRUE(reported);
}

TEST(AppStateTest, EmitEventReachesListenersWithNullForNoPayload) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    std::vector<Json> heard;
    app->shell().listen("log-event", [&](const Json& p) { heard.push_back(p); });
    EXPECT_TRUE(emit_event(*app, "log-event"));
    EXPECT_TRUE(emit_event(*app, "log-event", Json::object({{"id", 0}})));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_TRUE(heard[0].is_null());
    EXPECT_EQ(heard[1]["id"], 0);
    // No page is connected: nothing is delivered and nothing fails.
    EXPECT_TRUE(emit_to_window(*app, "companion", "companion-shown"));
    EXPECT_FALSE(emit_to_window(*app, "companion", "bad name"));
}

TEST(AppStateTest, ShowAndHideMainWindowSwitchPolicyAndState) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    auto& shell = app->shell();
    hide_main_window(*app);
    EXPECT_EQ(shell.activation_policy(), shell::ActivationPolicy::Accessory);
    EXPECT_FALSE(shell.window_state("main")->visible);
    shell.minimize_window("main");
    show_main_window(*app);
    EXPECT_EQ(shell.activation_policy(), shell::ActivationPolicy::Regular);
    auto s = *shell.window_state("main");
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.minimized);
    EXPECT_TRUE(s.focused);
    // Without a main window only the policy changes.
    shell.close_window("main");
    hide_main_window(*app);
    show_main_window(*app);
    EXPECT_EQ(shell.activation_policy(), shell::ActivationPolicy::Regular);
}

TEST(AppTest, EventLoopEndsOnExitRequestAndRunsExitCallbacksLastFirst) {
    auto app = std::make_unique<App>(LaunchOptions{}, "/tmp/none", std::make_unique<shell::Shell>(shell::ShellOptions{}));
    std::vector<int> order;
    app->on_exit([&] { order.push_back(1); });
    app->on_exit([&] { order.push_back(2); });
    std::thread t([&] { app->request_exit(3); });
    EXPECT_EQ(app->run_event_loop(), 3);
    t.join();
    app->request_exit(5);  // later requests do not change the status
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace corvane::app
