#include "engine/ea_setup/discovery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/test_support/ea_setup_fixture.hpp"
#include "engine/test_support/temp_dir.hpp"

namespace corvane::ea_setup {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Sets HOME (and clears WINEPREFIX) for one test; puts an empty folder first on PATH
// holding a `pgrep` that always answers "not running".
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home) {
        save("HOME");
        save("WINEPREFIX");
        save("PATH");
        setenv("HOME", home.c_str(), 1);
        unsetenv("WINEPREFIX");
        auto bin = home / "bin";
        fs::create_directories(bin);
        put(bin / "pgrep", "#!/bin/sh\nexit 1\n");
        fs::permissions(bin / "pgrep", fs::perms::owner_all);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~ScopedHome() {
        for (auto& [k, v] : saved_) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
    }

private:
    void save(const char* k) {
        const char* v = std::getenv(k);
        saved_.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ReadTextFile, Utf16AndUtf8) {
    engine::TempDir dir;
    put(dir.path() / "a", std::string("\xFF\xFE" "C\0:\0\x3D\xD8\x00\xDE", 10));
    EXPECT_EQ(read_text_file(dir.path() / "a"), "C:\xF0\x9F\x98\x80");
    put(dir.path() / "b", std::string("\xFF\xFE\x00\xDE", 4));  // unpaired low surrogate
    EXPECT_FALSE(read_text_file(dir.path() / "b"));
    put(dir.path() / "c", "ok\xFFz");
    EXPECT_EQ(read_text_file(dir.path() / "c"), "ok\xEF\xBF\xBDz");
    put(dir.path() / "d", std::string("\xFF\xFE\x41", 3));  // odd last byte ignored
    EXPECT_EQ(read_text_file(dir.path() / "d"), "");
    EXPECT_FALSE(read_text_file(dir.path() / "missing"));
}

TEST(Discovery, FindsUserAndProgramFilesTerminals) {
    engine::TempDir tmp;
    const auto home = tmp.path();
    ScopedHome scoped(home);
    const fs::path prefix = home / "Library/Application Support/net.metaquotes.wine.metatrader5";
    const fs::path user_dir = prefix / "drive_c/users/trader/AppData/Roaming/MetaQuotes/Terminal/ABC123";
    fs::create_directories(user_dir / "MQL5/Experts");
    put(user_dir / "origin.txt", std::string("\xFF\xFE" "C\0:\0/\0M\0T\0" "5\0 \0", 16));
    put(user_dir / "MQL5/Experts/Gantrel.ex5", "EX5");
    put(user_dir / "MQL5/Experts/Gantrel.version", " 3.05\n");

    const fs::path program = prefix / "drive_c/Program Files/Broker MT4";
    fs::create_directories(program / "MQL4/Experts");
    put(program / "MQL4/Experts/Gantrel.mq4", "// x\r\n#property version   \"3.01\"\r\n");
    put(program / "MQL4/Experts/Gantrel.version", "9.99");  // ignored: no compiled program

    // A plain Wine prefix with a folder that is no terminal.
    fs::create_directories(home / ".wine/drive_c/users/u/AppData/Roaming/MetaQuotes/Terminal/empty/MQL5");

    auto found = discover_terminals();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].platform, Platform::MT5);
    EXPECT_EQ(found[0].install_dir, "C:/MT5");
    EXPECT_EQ(found[0].name, "MT5");
    EXPECT_TRUE(found[0].ea_compiled);
    EXPECT_EQ(found[0].ea_version, "3.05");
    EXPECT_TRUE(found[0].ea_installed);
    EXPECT_FALSE(found[0].running);

    EXPECT_EQ(found[1].platform, Platform::MT4);
    EXPECT_EQ(found[1].name, "Broker MT4");
    EXPECT_FALSE(found[1].install_dir);
    EXPECT_FALSE(found[1].ea_compiled);
    EXPECT_EQ(found[1].ea_version, "3.01");
    EXPECT_TRUE(found[1].ea_installed);

    found[1].data_dir = "D";
    EXPECT_EQ(terminal_json(found[1]),
              R"({"data_dir":"D","platform":"MT4","running":false,"install_dir":null,"name":"Broker MT4",)"
              R"("ea_installed":true,"ea_compiled":false,"ea_version":"3.01","blocked_url":null,"ea_removed":false})");
}

TEST(DiscoveryLogs, ExpertsLogRefusals) {
    struct Case {
        const char* log;
        std::optional<std::string> want;
    } cases[] = {
        {"Gantrel: WebRequest error 4060 for http://corvane.localhost:8080/x/open\n", "http://corvane.localhost:8080"},
        {"Gantrel: error 4014, add https://a.b/c to the allowed list\r\n", "https://a.b/c"},
        {"Gantrel: WebRequest not allowed: add http://corvane.localhost/path to Tools\n", "http://corvane.localhost/path"},
        {"Gantrel: WebRequest not allowed here\n", ""},
        {"Gantrel: 4060 http://a\nGantrel: bridge reachable again\n", std::nullopt},
        {"Gantrel: 4060 http://a\nGantrel EURUSD,H1: initialized\n", std::nullopt},
        {"Gantrel: initialized with 4060\n", std::nullopt},
        {"Other: 4060 http://a\n", std::nullopt},
        {"Gantrel: 4060 http://a\nGantrel: 4014 http://b/c\n", "http://b"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_experts_log(c.log), c.want) << c.log;
}

TEST(DiscoveryLogs, JournalRemovals) {
    struct Case {
        const char* log;
        bool removed;
    } cases[] = {
        {"", false},
        {"Expert Gantrel (EURUSD,H1) loaded successfully\nExpert Gantrel EURUSD,H1: removed\n", true},
        {"Expert Gantrel (EURUSD,H1) loaded successfully\nExpert Gantrel (GBPUSD,H1) loaded successfully\n"
         "Expert Gantrel GBPUSD,H1: removed\n", false},
        {"Expert Gantrel (EURUSD,H1) loaded successfully\nExpert Gantrel (GBPUSD,H1) loaded successfully\n"
         "Expert Gantrel GBPUSD,H1: removed\nExpert Gantrel EURUSD,H1: removed\n", true},
        {"Expert Gantrel (EURUSD,H1) removed, then loaded successfully\n", false},
        {"Expert Gantrel (EURUSD,H1) REMOVED\nExpert Other (EURUSD,H1) loaded successfully\n", true},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_terminal_journal(c.log), c.removed) << c.log;
}

TEST(DiscoveryLogs, ReadOnlyForARunningKind) {
    testing::SetupFixture fx;
    const auto mt5 = fx.user_terminal("A", true);
    const auto mt4 = fx.user_terminal("B", false);
    for (const auto& d : {mt5, mt4}) {
        const char* code = d == mt5 ? "MQL5" : "MQL4";
        testing::put(d / code / "Logs/20261217.log", "Gantrel: 4060 http://corvane.localhost/open\n");
        testing::put(d / code / "Logs/20261216.log", "Gantrel: 4060 http://yesterday\n");
        testing::put(d / "logs/20261217.log",
                     "Expert Gantrel (EURUSD,H1) loaded successfully\nExpert Gantrel EURUSD,H1: removed\n");
    }
    fx.set_running("terminal64.exe", true);
    auto found = discover_terminals(fx.env);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].platform, Platform::MT4);  // the MT4 bundle comes first
    EXPECT_FALSE(found[0].running);
    EXPECT_FALSE(found[0].blocked_url);
    EXPECT_FALSE(found[0].ea_removed);
    EXPECT_TRUE(found[1].running);
    EXPECT_EQ(found[1].blocked_url, "http://corvane.localhost");
    EXPECT_TRUE(found[1].ea_removed);
    EXPECT_TRUE(terminal_running(mt5));
    EXPECT_FALSE(terminal_running(mt4));

    SetupEnv no_home = fx.env;
    no_home.home.reset();
    EXPECT_TRUE(discover_terminals(no_home).empty());
}

}  // namespace
}  // namespace corvane::ea_setup
