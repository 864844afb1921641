#include "app/windows/windows.hpp"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/state/app.hpp"
#include "app/state/app_state.hpp"
#include "app/state/companion_state.hpp"
#include "core/time/clock.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    explicit Fixture(std::vector<shell::Monitor> monitors = {shell::Monitor{}}) {
        char tmpl[] = "/tmp/corvane-windows-XXXXXX";
        dir = ::mkdtemp(tmpl);
        shell::ShellOptions options;
        options.monitors = std::move(monitors);
        options.companion_at_start = false;
        app = std::make_unique<App>(LaunchOptions{}, dir, std::make_unique<shell::Shell>(options));
        state = std::make_shared<AppState>();
        state->data_dir = dir;
        state->settings = std::make_shared<SettingsMutex>("Settings", settings::Settings{});
        app->shell().manage(state);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    shell::Shell& shell() { return app->shell(); }
    fs::path dir;
    std::unique_ptr<App> app;
    std::shared_ptr<AppState> state;
};

TEST(Windows, AnchorIsInLogicalPixelsOfTheWindowAndItsMonitor) {
    shell::Monitor hidpi;
    hidpi.width = 3840;
    hidpi.height = 2160;
    hidpi.wa_x = 0;
    hidpi.wa_y = 51;
    hidpi.wa_width = 3840;
    hidpi.wa_height = 2109;
    hidpi.scale_factor = 2.0;
    Fixture f({hidpi});
    f.shell().set_window_position("main", 200, 100);
    f.shell().set_window_size("main", 2561, 1680);
    auto a = main_window_anchor(*f.app);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 100);
    EXPECT_EQ(a->y, 50);
    EXPECT_EQ(a->w, 1281);  // 1280.5 rounds away from zero
    EXPECT_EQ(a->h, 840);
    EXPECT_EQ(a->wa_y, 26);  // 25.5
    EXPECT_EQ(a->wa_h, 1055);  // 1054.5
    EXPECT_FALSE(a->visible);
    EXPECT_EQ(main_window_anchor_json(*a),
              R"({"visible":false,"x":100,"y":50,"w":1281,"h":840,"maximized":false,"fullscreen":false,"wa_x":0,"wa_y":26,"wa_w":1920,"wa_h":1055})");

    Fixture none(std::vector<shell::Monitor>{});
    EXPECT_FALSE(main_window_anchor(*none.app));
}

TEST(Windows, CompanionWindowIsBuiltHiddenAtTheBottomRightOfThePrimaryWorkArea) {
    Fixture f;
    f.state->settings->lock()->companion.size = "large";
    EXPECT_FALSE(f.shell().window_exists("companion"));
    ASSERT_TRUE(create_companion_window(*f.app));
    auto w = f.shell().window_state("companion");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->visible);
    EXPECT_FALSE(w->focused);
    EXPECT_EQ(w->width, 174);
    EXPECT_EQ(w->x, 1920 - 174 - 40);
    EXPECT_EQ(w->y, 25 + 1055 - 174);
    auto spec = f.shell().window_spec("companion");
    EXPECT_EQ(spec->title, "Tobble");
    EXPECT_FALSE(spec->decorations);
    EXPECT_TRUE(spec->always_on_top);
    EXPECT_EQ(companion_window_size("small"), 112);
    EXPECT_EQ(companion_window_size("huge"), 140);
}

// The rule: off hides; the talk or a recent remark keeps it shown; "always" shows; otherwise it
// shows only while the main window is out of sight.
TEST(Windows, CompanionRuleFollowsSettingsActivityAndTheMainWindow) {
    struct Case {
        bool enabled;
        std::string show_when;
        bool main_visible;
        bool talk_open;
        bool recently_spoke;
        bool shown;
    };
    const Case cases[] = {
        {false, "always", false, true, true, false},
        {true, "always", true, false, false, true},
        {true, "hidden", true, false, false, false},
        {true, "hidden", false, false, false, true},
        {true, "hidden", true, true, false, true},
        {true, "hidden", true, false, true, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(create_companion_window(*f.app));
        auto companion = std::make_shared<CompanionState>();
        f.shell().manage(companion);
        {
            auto s = f.state->settings->lock();
            s->companion.enabled = c.enabled;
            s->companion.show_when = c.show_when;
        }
        {
            auto r = companion_runtime_lock(*companion);
            r->talk_open = c.talk_open;
            r->shown_until_ms = c.recently_spoke ? now_ms() + 60'000 : 0;
        }
        // show/hide_main_window apply the rule themselves.
        if (c.main_visible) {
            show_main_window(*f.app);
        } else {
            hide_main_window(*f.app);
        }
        EXPECT_EQ(f.shell().window_state("companion")->visible, c.shown)
            << c.enabled << " " << c.show_when << " main " << c.main_visible;
    }
}

TEST(Windows, CloseOfTheMainWindowHidesWhileRunningInBackgroundUnlessQuitting) {
    Fixture f;
    show_main_window(*f.app);
    shell::WindowEvent close{"main", "close-requested", nullptr};
    EXPECT_TRUE(on_window_event(*f.app, close));
    EXPECT_TRUE(on_window_event(*f.app, close));
    EXPECT_FALSE(f.shell().window_state("main")->visible);
    EXPECT_EQ(f.shell().activation_policy(), shell::ActivationPolicy::Accessory);
    ASSERT_EQ(f.shell().notifications().size(), 1u);
    EXPECT_EQ(f.shell().notifications()[0]["body"], background_notice_body());
    EXPECT_TRUE(f.state->settings->lock()->prefs.background_notice_shown);
    EXPECT_TRUE(fs::exists(f.dir / "settings.json"));

    // Another window's close, and a close with run_in_background off, go ahead.
    EXPECT_FALSE(on_window_event(*f.app, shell::WindowEvent{"companion", "close-requested", nullptr}));
    f.state->settings->lock()->prefs.run_in_background = false;
    EXPECT_FALSE(on_window_event(*f.app, close));
}

}  // namespace
}  // namespace corvane::app
