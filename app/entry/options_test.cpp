#include "app/entry/options.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(LaunchOptionsTest, ReadsEveryOption) {
    auto o = parse_launch_options({"--data-dir", "/tmp/d", "--headless", "--minimized", "--gateway-port=8123",
                                   "--bridge-port", "0"});
    ASSERT_TRUE(o) << o.error().message;
    EXPECT_EQ(o->data_dir, std::filesystem::path("/tmp/d"));
    EXPECT_TRUE(o->headless);
    EXPECT_TRUE(o->minimized);
    EXPECT_EQ(o->gateway_port, 8123);
    EXPECT_EQ(o->bridge_port, 0);

    auto plain = parse_launch_options({});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->bridge_port);
    EXPECT_FALSE(plain->headless);
}

TEST(LaunchOptionsTest, RefusesBadArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--gateway-port", "65536"}, "--gateway-port needs a port number from 0 to 65535, not \"65536\""},
        {{"--bridge-port", "-1"}, "--bridge-port needs a port number from 0 to 65535, not \"-1\""},
        {{"--bridge-port=80x"}, "--bridge-port needs a port number from 0 to 65535, not \"80x\""},
        {{"--data-dir"}, "--data-dir needs a value"},
        {{"--Minimized"}, "unknown option \"--Minimized\""},
    };
    for (const auto& c : cases) {
        auto o = parse_launch_options(c.args);
        ASSERT_FALSE(o) << c.message;
        EXPECT_EQ(o.error().message, c.message);
    }
}

TEST(LaunchOptionsTest, LaunchedMinimizedMatchesExactly) {
    EXPECT_TRUE(launched_minimized({"--headless", "--minimized"}));
    EXPECT_FALSE(launched_minimized({"--Minimized", "--minimized=1", " --minimized"}));
}

TEST(LaunchOptionsTest, DataFolderFollowsOptionThenEnvironment) {
    ::setenv("CORVANE_DATA_DIR", "/tmp/env-data/", 1);
    ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    ::setenv("HOME", "/tmp/home", 1);
    LaunchOptions o;
    o.data_dir = "/tmp/opt/./d/";
    EXPECT_EQ(*resolve_data_dir(o), std::filesystem::path("/tmp/opt/d"));
    o.data_dir.reset();
    EXPECT_EQ(*resolve_data_dir(o), std::filesystem::path("/tmp/env-data"));
    ::unsetenv("CORVANE_DATA_DIR");
    EXPECT_EQ(*resolve_data_dir(o), std::filesystem::path("/tmp/xdg/com.corvane.desktop"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(*resolve_data_dir(o), std::filesystem::path("/tmp/home/.local/share/com.corvane.desktop"));
}

}  // namespace
}  // namespace corvane::app
