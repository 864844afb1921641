#include "engine/ea_setup/install.hpp"

#include <gtest/gtest.h>

#include "engine/test_support/ea_setup_fixture.hpp"

namespace corvane::ea_setup {
namespace {

using testing::put;
using testing::SetupFixture;
using testing::slurp;
namespace fs = std::filesystem;

const std::string kInstalled =
    "Installed v3.05. If Gantrel is already on a chart, remove it and attach it again (or restart MetaTrader) so the "
    "new version loads.";

TEST(InstallEaFiles, WritesProgramAndNoteAndDropsOldFiles) {
    SetupFixture fx;
    const auto d = fx.user_terminal("T", true);
    fs::create_directories(d / "MQL4/Experts");  // both: counts as MT5
    const auto experts = d / "MQL5/Experts";
    for (const char* old : {"Gantrel.mq5", "Gantrel.mq5.bak", "Gantrel-compile.log"}) put(experts / old, "old");
    for (int run = 0; run < 2; ++run) {
        auto r = install_ea_files(fx.env, d);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, kInstalled);
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(experts)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gantrel.ex5", "Gantrel.version"}));
    EXPECT_EQ(slurp(experts / "Gantrel.ex5"), "EX5stand-in-5");
    EXPECT_EQ(slurp(experts / "Gantrel.version"), "3.05");
    EXPECT_FALSE(fs::exists(d / "MQL4/Experts/Gantrel.ex4"));
}

TEST(InstallEaFiles, Refusals) {
    SetupFixture fx;
    auto r = install_ea_files(fx.env, fx.root / "nothing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "not a MetaTrader data folder (no MQL4 or MQL5 inside)");

    // A build without the carried program writes nothing at all.
    const auto d = fx.user_terminal("T", false);
    put(d / "MQL4/Experts/Gantrel.mq4", "source");
    for (auto carried : {std::optional<fs::path>{}, std::optional<fs::path>{fx.root / "empty-ea"}}) {
        SetupEnv bare = fx.env;
        bare.carried_ea_dir = carried;
        put(fx.root / "empty-ea/Gantrel.ex4", "");
        r = install_ea_files(bare, d);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  "the Gantrel EA program (Gantrel.ex4) is not bundled with this build, so it cannot be installed");
        EXPECT_TRUE(fs::exists(d / "MQL4/Experts/Gantrel.mq4"));
        EXPECT_FALSE(fs::exists(d / "MQL4/Experts/Gantrel.ex4"));
    }

    // The program cannot be written (a folder holds its name): the system's text in the sentence.
    fs::create_directories(d / "MQL4/Experts/Gantrel.ex4/x");
    r = install_ea_files(fx.env, d);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("could not write the EA: ")) << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with(". If MetaTrader is running, close it and try again."));
    fs::remove_all(d / "MQL4/Experts/Gantrel.ex4");

    // The version note cannot be written: the program stays.
    fs::create_directories(d / "MQL4/Experts/Gantrel.version/x");
    r = install_ea_files(fx.env, d);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("could not write the EA's version note: ")) << r.error().message;
    EXPECT_EQ(slurp(d / "MQL4/Experts/Gantrel.ex4"), "EX-stand-in-4");
}

struct Row {
    bool ok, restarted, needs_restart;
    std::string note;
};

void expect_row(const EaUpdateResult& r, const Row& want) {
    EXPECT_EQ(r.ok, want.ok) << r.note;
    EXPECT_EQ(r.restarted, want.restarted) << r.note;
    EXPECT_EQ(r.needs_restart, want.needs_restart) << r.note;
    EXPECT_EQ(r.note, want.note);
}

TEST(UpdateAllEas, ChoosesTheTerminalsByVersion) {
    SetupFixture fx;
    EXPECT_TRUE(update_all_eas(fx.env, true, true).empty());

    // name -> (compiled, version note, source version)
    struct Case {
        const char* id;
        bool compiled;
        const char* note;
        const char* source;
        bool acted;
    } cases[] = {
        {"a-none", false, nullptr, nullptr, false},         // no EA: no row
        {"b-3.5", true, "3.5", nullptr, false},             // 3.5 == 3.05
        {"c-3.10", true, "3.10\n", nullptr, false},         // newer: never replaced
        {"d-3.05.1", true, "3.05.1", nullptr, false},
        {"e-3.04", true, "3.04", nullptr, true},
        {"f-3.x", true, "3.x", nullptr, true},              // 3.0 < 3.05
        {"g-nover", true, nullptr, nullptr, true},          // compiled, no version at all
        {"h-src", false, nullptr, "#property version \"3.06\"", true},  // source only: reinstalled
    };
    for (const auto& c : cases) {
        const auto d = fx.user_terminal(c.id, false);
        if (c.compiled) put(d / "MQL4/Experts/Gantrel.ex4", "old");
        if (c.note) put(d / "MQL4/Experts/Gantrel.version", c.note);
        if (c.source) put(d / "MQL4/Experts/Gantrel.mq4", c.source);
    }
    auto rows = update_all_eas(fx.env, false, false);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"e-3.04", "f-3.x", "g-nover", "h-src"}));
    for (const auto& r : rows) {
        expect_row(r, {true, false, false, kInstalled});
        EXPECT_EQ(r.platform, Platform::MT4);
        EXPECT_EQ(slurp(fs::path(r.data_dir) / "MQL4/Experts/Gantrel.version"), "3.05");
    }
    // Now all current and nothing runs: no rows, even with both flags.
    EXPECT_TRUE(update_all_eas(fx.env, true, true).empty());
}

TEST(UpdateAllEas, RestartCases) {
    SetupFixture fx;
    const auto d = fx.user_terminal("T", true);
    put(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe", "MZ");
    put(d / "terminal64.exe", "MZ");
    const auto experts = d / "MQL5/Experts";
    auto outdated = [&] {
        put(experts / "Gantrel.ex5", "old");
        put(experts / "Gantrel.version", "3.04");
    };
    fx.set_running("terminal64.exe", true);

    // Outdated, running, no restart: installed, needs a restart.
    outdated();
    auto rows = update_all_eas(fx.env, false, false);
    ASSERT_EQ(rows.size(), 1u);
    expect_row(rows[0], {true, false, true, kInstalled});
    EXPECT_FALSE(fs::exists(fx.flags / "wine.log"));

    // Current, restart without reload-current: no row.
    EXPECT_TRUE(update_all_eas(fx.env, true, false).empty());

    // Current, restart and reload-current, running: restarted (no config file: started without it).
    rows = update_all_eas(fx.env, true, true);
    ASSERT_EQ(rows.size(), 1u);
    expect_row(rows[0], {true, true, false, "Restarted MetaTrader so the chart runs v3.05."});
    std::string log = fx.wine_log(2);
    EXPECT_NE(log.find("arg:/IM\narg:terminal64.exe\nend\n"), std::string::npos) << log;
    EXPECT_NE(log.find("terminal64.exe\nend\n", log.find("/IM") + 30), std::string::npos) << log;
    EXPECT_EQ(log.find("/config:"), std::string::npos) << log;

    // Outdated, running, restart: installed and restarted with the start-up file.
    fs::remove(fx.flags / "wine.log");
    put(d / "config/corvane.ini", "x");
    fx.set_running("terminal64.exe", true);
    outdated();
    rows = update_all_eas(fx.env, true, false);
    ASSERT_EQ(rows.size(), 1u);
    expect_row(rows[0], {true, true, false, "Installed v3.05; MetaTrader restarted with the new EA."});
    EXPECT_NE(fx.wine_log(2).find("arg:/config:C:\\users\\trader"), std::string::npos);

    // The terminal never closes: installed, restart failed.
    fs::remove(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe");
    fx.set_running("terminal64.exe", true);
    outdated();
    rows = update_all_eas(fx.env, true, false);
    ASSERT_EQ(rows.size(), 1u);
    expect_row(rows[0], {true, false, true,
                         "Installed v3.05, but MetaTrader could not be restarted (MetaTrader did not close; close it "
                         "yourself and press Connect again). Restart it yourself so the chart runs the new EA."});
    rows = update_all_eas(fx.env, true, true);
    ASSERT_EQ(rows.size(), 1u);
    expect_row(rows[0], {true, false, true,
                         "The EA file is already v3.05, but MetaTrader could not be restarted (MetaTrader did not "
                         "close; close it yourself and press Connect again). Restart it yourself so the chart runs it."});

    // Install failure in a running terminal with restart: no stop, no start.
    fs::remove(fx.flags / "wine.log");
    put(fx.prefix(true) / "drive_c/windows/system32/taskkill.exe", "MZ");
    outdated();
    fs::remove(experts / "Gantrel.ex5");
    fs::create_directories(experts / "Gantrel.ex5/x");
    put(experts / "Gantrel.mq5", "#property version \"3.00\"");
    fx.sleeps.clear();
    rows = update_all_eas(fx.env, true, true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_FALSE(rows[0].restarted);
    EXPECT_FALSE(rows[0].needs_restart);
    EXPECT_TRUE(rows[0].note.starts_with("could not write the EA: ")) << rows[0].note;
    EXPECT_FALSE(fs::exists(fx.flags / "wine.log"));
    EXPECT_TRUE(fx.sleeps.empty());

    rows[0].data_dir = "D";
    EXPECT_EQ(update_results_json({rows[0]}),
              R"([{"name":"T","platform":"MT5","data_dir":"D","ok":false,"note":")" + rows[0].note +
                  R"(","restarted":false,"needs_restart":false}])");
}

}  // namespace
}  // namespace corvane::ea_setup
