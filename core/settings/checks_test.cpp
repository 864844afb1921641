#include "core/settings/checks.hpp"

#include <gtest/gtest.h>

namespace corvane::settings {
namespace {

std::string msg(const Status& s) { return s ? "" : s.error().message; }

TEST(HhMm, Grammar) {
    EXPECT_EQ(parse_hh_mm("07:00"), 420);
    EXPECT_EQ(parse_hh_mm("7:30"), 450);
    EXPECT_EQ(parse_hh_mm("23:59"), 1439);
    for (const char* bad : {"24:00", "7:5", "07:60", " 07:00", "07:00 ", "0700", ":30", "123:00", "7:30pm", ""})
        EXPECT_FALSE(parse_hh_mm(bad)) << bad;
}

TEST(TrendCheck, StepsInOrderWithTheirBounds) {
    EXPECT_EQ(msg(check_trend_settings(TrendSettings{})), "");
    auto with = [](auto change) {
        TrendSettings t;
        change(t);
        return msg(check_trend_settings(t));
    };
    EXPECT_EQ(with([](TrendSettings& t) { t.rule.speeds.clear(); }), "");
    EXPECT_EQ(with([](TrendSettings& t) { t.rule.speeds.clear(); t.rule.use_12m = false; }),
              "enable at least one trend rule (an EWMAC speed or the 12-month sign)");
    const std::string speed_tail =
        ": the fast span must be 8 or more (faster speeds decayed and cost most) and the slow span larger, up to 512";
    for (Speed sp : {Speed{8, 8}, Speed{4, 16}, Speed{64, 513}})
        EXPECT_EQ(with([&](TrendSettings& t) { t.rule.speeds = {sp}; }),
                  fmt::format("EWMAC speed {}/{}", sp[0], sp[1]) + speed_tail);
    for (Speed sp : {Speed{8, 9}, Speed{511, 512}}) EXPECT_EQ(with([&](TrendSettings& t) { t.rule.speeds = {sp}; }), "");
    EXPECT_EQ(with([](TrendSettings& t) { t.rule.min_forecast = 5; t.rule.exit_forecast = 5; }),
              "the entry forecast must be 1-20 and the exit forecast smaller than it");
    EXPECT_EQ(with([](TrendSettings& t) { t.rule.min_forecast = 5; t.rule.exit_forecast = 4.99; }), "");
    EXPECT_EQ(with([](TrendSettings& t) { t.timeframe = "d1"; }), "");
    EXPECT_EQ(with([](TrendSettings& t) { t.timeframe = "H1"; }), "the trend rule reads H4 or D1 bars");
    EXPECT_EQ(with([](TrendSettings& t) { t.check_minutes = 14; }), "the check interval must be 15-1440 minutes");
    EXPECT_EQ(with([](TrendSettings& t) { t.portfolio.rule.corr_lookback = 10; }),
              "the correlation lookback must be 20-500 bars");
    EXPECT_EQ(with([](TrendSettings& t) { t.portfolio.rule.max_vol_pct = 10; }),
              "the risk budget must be at least the volatility target and at most 60% a year");
    EXPECT_EQ(with([](TrendSettings& t) { t.portfolio.rule.speeds = {{8, 8}}; }),
              "EWMAC speed 8/8: the fast span must be 8 or more and the slow span larger, up to 512");
    EXPECT_EQ(with([](TrendSettings& t) { t.max_same_way = 6; }),
              "the positions leaning the same way on one currency must be 1-5");
    EXPECT_EQ(with([](TrendSettings& t) { t.rule.stop_atr = std::nan(""); }), "the stop must be 0.5-10 ATR");
}

TEST(WebAddress, NormalisesAndRefuses) {
    const std::pair<const char*, const char*> ok[] = {
        {"  HTTPS://Example.COM  ", "https://example.com/"},
        {"http://example.com:80/a/./b/../c?q=a b#x y", "http://example.com/a/c?q=a%20b#x%20y"},
        {"https://www.site.org:8443\\path", "https://www.site.org:8443/path"},
        {"http://user@host.net/", "http://user@host.net/"},
    };
    for (auto [in, want] : ok) {
        auto r = check_web_address(in);
        ASSERT_TRUE(r) << in << ": " << r.error().message;
        EXPECT_EQ(*r, want);
    }
    const std::pair<const char*, const char*> bad[] = {
        {" not an address ", "'not an address' is not a web address"},
        {"example.com", "'example.com' is not a web address"},
        {"ftp://example.com", "only http and https addresses"},
        {"mailto:a@b.c", "only http and https addresses"},
        {"http://", "the address needs a site"},
        {"https://exa mple.com", "'https://exa mple.com' is not a web address"},
        {"http://host:99999/", "'http://host:99999/' is not a web address"},
    };
    for (auto [in, want] : bad) EXPECT_EQ(check_web_address(in).error().message, want) << in;
    EXPECT_EQ(url_site_host("https://WWW.Broker.com:8443/login"), "broker.com");
    EXPECT_EQ(url_site_host("nothing"), "");
}

TEST(SkillSettingsCheck, InvariantsInOrder) {
    EXPECT_EQ(msg(validate_skill_settings(default_skill_settings())), "");
    auto with = [](auto change) {
        SkillSettings s = default_skill_settings();
        change(s);
        return msg(validate_skill_settings(s));
    };
    EXPECT_EQ(with([](SkillSettings& s) {
                  s.keep_awake = "sometimes";
                  s.checklist.questions.assign(13, "q");
              }),
              "keep awake is auto, on or off");
    EXPECT_EQ(with([](SkillSettings& s) { s.checklist.questions.assign(13, "q"); }), "up to 12 checklist questions");
    EXPECT_EQ(with([](SkillSettings& s) { s.checklist.questions = {"  "}; }),
              "each checklist question needs words (up to 200 characters)");
    EXPECT_EQ(with([](SkillSettings& s) { s.checklist.questions = {std::string(200, 'x') + " "}; }),
              "each checklist question needs words (up to 200 characters)");
    EXPECT_EQ(with([](SkillSettings& s) { s.checklist.max_same_currency = -1; }), "a checklist number is out of range");
    EXPECT_EQ(with([](SkillSettings& s) { s.goals.monthly_r = 1000; }), "a goal is out of range");
    EXPECT_EQ(with([](SkillSettings& s) { s.focus.sessions = {"paris"}; }),
              "focus sessions are sydney, tokyo, london or newyork");
    for (std::string bad : {std::string("a/b.exe"), std::string("a\\b.exe"), std::string(81, 'x')})
        EXPECT_EQ(with([&](SkillSettings& s) { s.focus.minimize = {bad}; }),
                  "up to 20 program file names to minimise (like discord.exe)");
    EXPECT_EQ(with([](SkillSettings& s) {
                  s.routines = {Routine{"Morning", {"a"}, {}, ""}, Routine{" morning ", {"b"}, {}, ""}};
              }),
              "two routines are called \"morning\"");
    EXPECT_EQ(with([](SkillSettings& s) { s.routines = {Routine{"R", {"a"}, {7}, ""}}; }),
              "routine days are 0 (Monday) to 6 (Sunday)");
    EXPECT_EQ(with([](SkillSettings& s) { s.routines = {Routine{" R ", {"a"}, {}, "7:30pm"}}; }),
              "routine \"R\": the time is HH:MM");
    EXPECT_EQ(with([](SkillSettings& s) { s.routines = {Routine{"R", {}, {}, ""}}; }),
              "routine \"R\": 1 to 10 steps, each with words");
    EXPECT_EQ(with([](SkillSettings& s) { s.routines = {Routine{std::string(41, 'r'), {"a"}, {}, ""}}; }),
              "every routine needs a name (up to 40 characters)");
    EXPECT_EQ(with([](SkillSettings& s) { s.links = {Link{"x", "ftp://a"}}; }), "only http and https addresses");
    EXPECT_EQ(with([](SkillSettings& s) { s.links = {Link{" ", "https://a.b"}}; }), "every link needs a name");
    EXPECT_EQ(with([](SkillSettings& s) { s.links.assign(31, Link{"x", "https://a.b"}); }), "up to 30 links");
}

TEST(SkillPermissions, FromModesAndTheTable) {
    SkillSettings s;
    s.modes = {{"screenshot", "maybe"}, {"browser_task", "allow"}, {"volume", "allow"}, {"sizing", "off"}};
    EXPECT_EQ(skill_permission(s, "screenshot"), SkillPermission::Ask);
    EXPECT_EQ(skill_permission(s, "browser_task"), SkillPermission::Ask);
    EXPECT_EQ(skill_permission(s, "volume"), SkillPermission::Allow);
    EXPECT_EQ(skill_permission(s, "sizing"), SkillPermission::Off);
    EXPECT_EQ(skill_permission(s, "goals"), SkillPermission::Allow);
    EXPECT_EQ(skill_permission(s, "pause"), SkillPermission::Ask);
    EXPECT_EQ(skill_permission(s, "unknown_skill"), SkillPermission::Ask);
}

TEST(QuietHours, CompanionAndPhones) {
    CompanionSettings c;
    EXPECT_TRUE(companion_quiet_at(c, 23 * 60 + 30));
    EXPECT_TRUE(companion_quiet_at(c, 6 * 60 + 59));
    EXPECT_FALSE(companion_quiet_at(c, 7 * 60));
    EXPECT_FALSE(companion_quiet_at(c, 21 * 60 + 59));
    c.quiet_start = "08:00";
    c.quiet_end = "17:00";
    EXPECT_TRUE(companion_quiet_at(c, 8 * 60));
    EXPECT_FALSE(companion_quiet_at(c, 17 * 60));
    c.quiet_start = "lunch";
    EXPECT_FALSE(companion_quiet_at(c, 12 * 60));

    const std::int64_t day = 20000LL * 86400000;  // a UTC midnight
    auto at = [&](int h, int m) { return day + (h * 60 + m) * 60000LL; };
    PhonePrefs p;
    p.quiet = true;
    EXPECT_FALSE(phone_push_allowed(p, "alert", at(23, 30)));
    EXPECT_TRUE(phone_push_allowed(p, "alert", at(12, 0)));
    EXPECT_TRUE(phone_push_allowed(p, "critical", at(23, 30)));
    p.utc_offset_min = -300;
    EXPECT_TRUE(phone_push_allowed(p, "alert", at(2, 0)));    // 21:00 on the phone
    EXPECT_FALSE(phone_push_allowed(p, "alert", at(4, 0)));   // 23:00 on the phone
    p.utc_offset_min = -120;
    EXPECT_FALSE(phone_push_allowed(p, "alert", at(1, 0)));   // minute 1380
    p = PhonePrefs{};
    p.quiet = true;
    p.quiet_from = 60;
    p.quiet_to = 120;
    EXPECT_FALSE(phone_push_allowed(p, "brief", at(1, 0)));
    EXPECT_TRUE(phone_push_allowed(p, "brief", at(2, 0)));
    p.quiet_to = 60;
    EXPECT_TRUE(phone_push_allowed(p, "brief", at(1, 0)));
    p = PhonePrefs{};
    p.trades = false;
    EXPECT_FALSE(phone_push_allowed(p, "trade", at(12, 0)));
    EXPECT_TRUE(phone_push_allowed(p, "earnings", at(12, 0)));
}

TEST(NotifyChecks, ChatIdClampAndChannels) {
    for (const char* ok : {"-1234567890123", "@abc_defghi", " 42 ", "@a1_b2"})
        EXPECT_TRUE(check_telegram_chat_id(ok)) << ok;
    EXPECT_EQ(*check_telegram_chat_id(" 42 "), "42");
    for (const char* bad : {"@abc", "12a4", "-", "", "123456789012345678901", "@" "abcdefghijabcdefghijabcdefghijabc"})
        EXPECT_EQ(check_telegram_chat_id(bad).error().message, kChatIdMessage) << bad;
    EXPECT_EQ(clamp_disconnect_minutes(0), 1u);
    EXPECT_EQ(clamp_disconnect_minutes(500), 240u);
    EXPECT_EQ(clamp_disconnect_minutes(30), 30u);
    NotifySettings n;
    EXPECT_EQ(*notify_channel(n, "discord"), &n.discord);
    EXPECT_EQ(notify_channel(n, "slack").error().message, "unknown channel slack");
}

}  // namespace
}  // namespace corvane::settings
