#include "engine/ea_setup/wine.hpp"

#include <gtest/gtest.h>

#include "engine/test_support/ea_setup_fixture.hpp"

namespace corvane::ea_setup {
namespace {

using testing::put;
using testing::put_script;
using testing::SetupFixture;
namespace fs = std::filesystem;

TEST(WinePaths, PrefixAndWindowsForms) {
    auto p = wine_prefix_of("/h/pfx/drive_c/users/me/drive_c/x");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prefix, "/h/pfx");  // the first "/drive_c/" ends the prefix
    EXPECT_EQ(p->windows, "C:\\users\\me\\drive_c\\x");
    EXPECT_FALSE(wine_prefix_of("/h/pfx/drive_cx/a"));

    EXPECT_EQ(to_windows_path("/h/pfx", "/h/pfx/drive_c/Program Files/MT5/terminal64.exe"),
              "C:\\Program Files\\MT5\\terminal64.exe");
    EXPECT_EQ(to_windows_path("/h/pfx/", "/h/pfx/drive_c/a"), "C:\\a");
    EXPECT_FALSE(to_windows_path("/h/pfx", "/h/pfx/drive_cx/a"));
    EXPECT_FALSE(to_windows_path("/h/pfx", "/h/other/drive_c/a"));
    EXPECT_FALSE(to_windows_path("/h/pfx", "/h/pfx/drive_c/../../etc/passwd"));
}

TEST(FindTerminalWine, BundlesBeforePath) {
    SetupFixture fx;
    const auto d = fx.user_terminal("T", true);
    EXPECT_FALSE(find_terminal_wine(fx.env, fx.root / "no-prefix"));

    // No bundle: the wine64 on PATH.
    auto w = find_terminal_wine(fx.env, d);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->wine, fx.bin / "wine64");
    EXPECT_EQ(w->prefix, fx.prefix(true));

    // A copy of a bundle under another name that holds a Wine serves before PATH.
    const auto copy = fx.env.applications / "My metaTRADER copy.app/Contents/SharedSupport/wine/bin/wine";
    put_script(copy, "#!/bin/sh\n");
    EXPECT_EQ(find_terminal_wine(fx.env, d)->wine, copy);
    // The platform's own bundle comes first.
    const auto own = fx.env.applications / "MetaTrader 5.app/Contents/SharedSupport/wine/bin/wine64";
    put_script(own, "#!/bin/sh\n");
    EXPECT_EQ(find_terminal_wine(fx.env, d)->wine, own);
}

TEST(StartTerminal, RunsWineWithAnArgumentList) {
    SetupFixture fx;
    const auto d = fx.user_terminal("T", true);
    // origin.txt names drive D: it maps into the prefix's drive_c all the same.
    put(d / "origin.txt", std::string("\xFF\xFE" "D\0:\0\\\0M\0T\0 \0" "5\0\r\0\n\0", 20));
    const auto install = fx.prefix(true) / "drive_c/MT 5";
    put(install / "terminal64.exe", "MZ");
    put(d / "config/corvane.ini", "x");

    ASSERT_TRUE(start_terminal(fx.env, d, true, d / "config/corvane.ini"));
    const std::string log = fx.wine_log();
    EXPECT_EQ(log, "WINEPREFIX=" + fx.prefix(true).string() +
                       " WINEDEBUG=-all\narg:C:\\MT 5\\terminal64.exe\narg:/config:C:\\users\\trader\\AppData\\Roaming\\"
                       "MetaQuotes\\Terminal\\T\\config\\corvane.ini\nend\n");
}

TEST(StartTerminal, PortableInstallAndFailures) {
    SetupFixture fx;
    const auto d = fx.user_terminal("P", false);
    auto st = start_terminal(fx.env, d, false, std::nullopt);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "terminal.exe was not found next to this MetaTrader's data");

    // No origin.txt, the executable inside the data folder; MT4 takes the config path alone.
    put(d / "terminal.exe", "MZ");
    ASSERT_TRUE(start_terminal(fx.env, d, false, d / "config/corvane.ini"));
    EXPECT_NE(fx.wine_log().find("arg:C:\\users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\P\\terminal.exe\n"
                                 "arg:C:\\users\\trader\\AppData\\Roaming\\MetaQuotes\\Terminal\\P\\config\\corvane.ini\n"
                                 "end\n"),
              std::string::npos);

    st = start_terminal(fx.env, d, false, fx.root / "elsewhere.ini");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "config is outside the Wine prefix");

    // An installation folder outside the prefix.
    put(d / "origin.txt", (fx.root / "portable").string());
    fs::remove(d / "terminal.exe");
    put(fx.root / "portable/terminal.exe", "MZ");
    st = start_terminal(fx.env, d, false, std::nullopt);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "terminal is outside the Wine prefix");

    // A data folder in no prefix has no Wine.
    const auto loose = fx.root / "loose";
    fs::create_directories(loose / "MQL5/Experts");
    put(loose / "terminal64.exe", "MZ");
    st = start_terminal(fx.env, loose, true, std::nullopt);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "MetaTrader's Wine was not found (is MetaTrader 5 in /Applications?)");
}

TEST(StopTerminal, TaskkillThenWaitsForTheKindToEnd) {
    SetupFixture fx;
    const auto d = fx.user_terminal("T", true);
    put(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe", "MZ");
    fx.set_running("terminal64.exe", true);
    ASSERT_TRUE(stop_terminal(fx.env, d));
    EXPECT_EQ(fx.wine_log(), "WINEPREFIX=" + fx.prefix(true).string() +
                                 " WINEDEBUG=-all\narg:C:\\windows\\system32\\taskkill.exe\narg:/IM\n"
                                 "arg:terminal64.exe\nend\n");
    EXPECT_TRUE(fx.sleeps.empty());
    EXPECT_FALSE(fx.running("terminal64.exe"));

    // A terminal that never closes: 60 checks 500 ms apart, then the sentence.
    fs::remove(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe");
    fx.set_running("terminal64.exe", true);
    auto st = stop_terminal(fx.env, d);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "MetaTrader did not close; close it yourself and press Connect again");
    EXPECT_EQ(fx.sleeps, std::vector<std::chrono::milliseconds>(60, std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace corvane::ea_setup
