#include "platform/login_item/login_item.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::login_item {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// HOME and XDG_CONFIG_HOME point into a temporary folder for the test's life.
struct TempHome {
    TempHome() {
        char tmpl[] = "/tmp/corvane-login-XXXXXX";
        root = ::mkdtemp(tmpl);
        if (const char* h = std::getenv("HOME")) old_home = h;
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) old_config = c;
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome() {
        if (old_home) ::setenv("HOME", old_home->c_str(), 1); else ::unsetenv("HOME");
        if (old_config) ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::optional<std::string> old_home, old_config;
};

TEST(LoginItem, EntryStartsTheProgramMinimizedAndGoesAway) {
    TempHome home;
    auto entry = home.root / "home" / ".config" / "autostart" / "com.corvane.desktop.desktop";
    EXPECT_EQ(*entry_path(), entry);
    EXPECT_FALSE(is_enabled());
    ASSERT_TRUE(enable("/opt/corvane/bin/corvane"));
    EXPECT_TRUE(is_enabled());
    std::string text = read_file(entry);
    EXPECT_NE(text.find("\nExec=/opt/corvane/bin/corvane --minimized\n"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;

    // Switched off by the desktop's own settings.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(is_enabled());

    ASSERT_TRUE(disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(disable());  // nothing there is fine

    // XDG_CONFIG_HOME wins over HOME.
    ::setenv("XDG_CONFIG_HOME", (home.root / "config").c_str(), 1);
    ASSERT_TRUE(enable("/usr/bin/corvane"));
    EXPECT_TRUE(fs::exists(home.root / "config" / "autostart" / "com.corvane.desktop.desktop"));
}

TEST(LoginItem, ExecQuotesReservedCharactersAndRefusesLineBreaks) {
    auto text = entry_text("/home/a b/100% \"x\"/$corvane", {"--minimized"});
    ASSERT_TRUE(text);
    // Quoted; ", $ escaped with a backslash, which the entry's value doubles; % doubled.
    EXPECT_NE(text->find("\nExec=\"/home/a b/100%% \\\\\"x\\\\\"/\\\\$corvane\" --minimized\n"), std::string::npos)
        << *text;
    EXPECT_FALSE(entry_text("/opt/corvane\nExec=/bin/sh", {}));
    EXPECT_FALSE(entry_text("relative/corvane", {}));
    EXPECT_FALSE(entry_text("/opt/corvane", {"--x\n"}));
}

}  // namespace
}  // namespace corvane::login_item
