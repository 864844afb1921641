#include "app/tray/tray.hpp"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

TEST(TrayStatus, TooltipAndLabelsFollowTheEngineStatusAndTheCompanion) {
    struct Case {
        TrayStatusInput in;
        std::string tooltip, status, halt, companion;
    };
    const Case cases[] = {
        // connected, +0.50 %, halted: three lines; the status item holds the second only
        {{true, 10000.0, 10050.0, false, true, true, "tobble"},
         "Orrelby Corvane\nMetaTrader connected \u00b7 +0.50% today\nTrading halted",
         "MetaTrader connected \u00b7 +0.50% today", "Resume trading", "Hide Tobble"},
        // no day data: nothing after the link
        {{false, std::nullopt, 10.0, false, false, false, "bear"}, "Orrelby Corvane\nMetaTrader offline",
         "MetaTrader offline", "Halt trading", "Show Tobble Bear"},
        // start equity 0: no percentage; the loss flag alone shows
        {{true, 0.0, 10.0, true, false, true, "bull"}, "Orrelby Corvane\nMetaTrader connected\nDaily loss limit hit",
         "MetaTrader connected", "Halt trading", "Hide Tobble Bull"},
        // a loss of 1.234 % and no change
        {{true, 1000.0, 987.66, false, false, true, "Bear"},
         "Orrelby Corvane\nMetaTrader connected \u00b7 -1.23% today", "MetaTrader connected \u00b7 -1.23% today",
         "Halt trading", "Hide Tobble"},
        {{true, 500.0, 500.0, true, true, true, ""}, "Orrelby Corvane\nMetaTrader connected \u00b7 +0.00% today\nTrading halted",
         "MetaTrader connected \u00b7 +0.00% today", "Resume trading", "Hide Tobble"},
    };
    for (const auto& c : cases) {
        TrayStatusText t = tray_status_text(c.in);
        EXPECT_EQ(t.tooltip, c.tooltip);
        EXPECT_EQ(t.status_label, c.status);
        EXPECT_EQ(t.halt_label, c.halt);
        EXPECT_EQ(t.companion_label, c.companion);
    }
}

}  // namespace
}  // namespace corvane::app

// In-process: the tray on a real engine and a settings folder whose writes fail.
#include <unistd.h>

#include <filesystem>

#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/recovery.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

struct TrayFixture {
    TrayFixture() {
        char tmpl[] = "/tmp/corvane-tray-XXXXXX";
        dir = ::mkdtemp(tmpl);
        app = std::make_unique<App>(LaunchOptions{}, dir, std::make_unique<shell::Shell>(shell::ShellOptions{}));
        state = std::make_shared<AppState>();
        state->data_dir = dir;
        state->settings = std::make_shared<SettingsMutex>("Settings", settings::Settings{});
        auto db = engine::open_trading_db(dir);
        EXPECT_TRUE(db);
        state->engine = engine::make_engine(std::move(*db), {}, system_clock());
        app->shell().manage(state);
        EXPECT_TRUE(build_tray(*app));
    }
    ~TrayFixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string label(const std::string& id) { return *app->shell().try_state<TrayItems>()->icon->label(id); }
    fs::path dir;
    std::unique_ptr<App> app;
    std::shared_ptr<AppState> state;
};

// The settings file cannot be written: the halt still reaches the engine and stays in memory and
// the trader is told; a resume that can't be saved is not made (trading stays halted, told again);
// once the file can be written the next click resumes.
TEST(Tray, HaltWhoseSettingsWriteFailsStillHaltsAndTellsOnce) {
    TrayFixture f;
    fs::create_directories(f.dir / "settings.json.tmp");  // the save cannot put its file there
    EXPECT_EQ(f.label("status"), "MetaTrader: starting\u2026");
    on_tray_menu_event(*f.app, "halt");
    EXPECT_TRUE(engine::engine_risk_limits(*f.state->engine).trading_halted);
    EXPECT_TRUE(f.state->settings->lock()->limits.trading_halted);
    EXPECT_EQ(f.label("halt"), "Resume trading");
    EXPECT_EQ(f.label("status"), "MetaTrader offline");
    on_tray_menu_event(*f.app, "halt");
    EXPECT_TRUE(engine::engine_risk_limits(*f.state->engine).trading_halted);
    EXPECT_TRUE(f.state->settings->lock()->limits.trading_halted);
    EXPECT_EQ(f.label("halt"), "Resume trading");
    std::vector<std::string> told;
    for (const auto& n : f.app->shell().notifications())
        if (n["title"] == std::string(kSettingsNotSavedTitle)) told.push_back(n["body"]);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].starts_with("Trading is halted for now, but settings.json couldn't be written")) << told[0];
    EXPECT_TRUE(told[1].starts_with("Trading stays halted: settings.json couldn't be written")) << told[1];

    fs::remove(f.dir / "settings.json.tmp");
    on_tray_menu_event(*f.app, "halt");
    EXPECT_FALSE(engine::engine_risk_limits(*f.state->engine).trading_halted);
    EXPECT_EQ(f.label("halt"), "Halt trading");
}

TEST(Tray, LeftClickReleaseBringsUpTheMainWindowAndOtherClicksDoNot) {
    TrayFixture f;
    auto click = [&](const char* button, const char* state) {
        f.app->shell().deliver_tray_event(
            Json::object({{"kind", "icon"}, {"event", "click"}, {"button", button}, {"button_state", state}}));
        return f.app->shell().window_state("main")->visible;
    };
    EXPECT_FALSE(click("right", "up"));
    EXPECT_FALSE(click("left", "down"));
    EXPECT_TRUE(click("left", "up"));
    // Menu order as the shell shows it: ten entries, separators in place.
    Json view = f.app->shell().tray_state();
    ASSERT_EQ(view["menu"].size(), 10u);
    EXPECT_EQ(view["menu"][0]["id"], "open");
    EXPECT_EQ(view["menu"][5]["separator"], true);
    EXPECT_EQ(view["menu"][9]["id"], "quit");
}

}  // namespace
}  // namespace corvane::app
