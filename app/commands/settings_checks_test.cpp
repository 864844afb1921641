#include "app/commands/settings_checks.hpp"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace corvane::commands {
namespace {

using settings::BriefSettings;
using settings::DeskSettings;
using settings::NewsSettings;

std::string outcome(const Status& s) { return s ? "ok" : s.error().message; }

TEST(SettingsChecks, BriefCleansSymbolsThenChecksTimeDaysAndCount) {
    BriefSettings b;
    b.symbols = {" eurusd", "EURUSD", "", "gbpusd ", "\u00a0usdjpy\u3000"};
    ASSERT_EQ(outcome(clean_and_check_brief(b)), "ok");
    EXPECT_EQ(b.symbols, (std::vector<std::string>{"EURUSD", "GBPUSD", "USDJPY"}));

    struct Case {
        std::function<void(BriefSettings&)> change;
        const char* want;
    };
    const Case cases[] = {
        {[](BriefSettings& x) { x.time = " 07:30 "; }, "ok"},
        {[](BriefSettings& x) { x.time = "23:59"; }, "ok"},
        {[](BriefSettings& x) { x.time = "24:00"; }, "time must be HH:MM"},
        {[](BriefSettings& x) { x.time = "07:60"; }, "time must be HH:MM"},
        {[](BriefSettings& x) { x.time = "07:00:00"; }, "time must be HH:MM"},
        {[](BriefSettings& x) { x.time = "07:5"; }, "time must be HH:MM"},
        {[](BriefSettings& x) { x.days = {6, 6, 7}; }, "ok"},
        {[](BriefSettings& x) { x.days = {0}; }, "days must be 1 (Mon) to 7 (Sun)"},
        {[](BriefSettings& x) { x.days = {8}; }, "days must be 1 (Mon) to 7 (Sun)"},
        {[](BriefSettings& x) { x.time = "24:00"; x.days = {9}; }, "time must be HH:MM"},
        {[](BriefSettings& x) { x.symbols = {" ", ""}; }, "choose 1 to 20 symbols"},
        {[](BriefSettings& x) {
             x.symbols.clear();
             for (int i = 0; i < 21; ++i) x.symbols.push_back("S" + std::to_string(i));
         },
         "choose 1 to 20 symbols"},
        {[](BriefSettings& x) {
             x.symbols.clear();
             for (int i = 0; i < 25; ++i) x.symbols.push_back("s" + std::to_string(i % 20));
         },
         "ok"},
    };
    for (const auto& c : cases) {
        BriefSettings x;
        c.change(x);
        EXPECT_EQ(outcome(clean_and_check_brief(x)), c.want) << x.time;
    }
    BriefSettings spaced;
    spaced.time = " 07:30 ";
    ASSERT_TRUE(clean_and_check_brief(spaced));
    EXPECT_EQ(spaced.time, " 07:30 ");
}

TEST(SettingsChecks, NewsBounds) {
    auto check = [](std::uint32_t poll, std::uint32_t age) {
        NewsSettings n;
        n.poll_minutes = poll;
        n.max_age_hours = age;
        return outcome(check_news(n));
    };
    EXPECT_EQ(check(2, 1), "ok");
    EXPECT_EQ(check(240, 168), "ok");
    EXPECT_EQ(check(1, 12), "poll interval must be 2-240 minutes");
    EXPECT_EQ(check(241, 12), "poll interval must be 2-240 minutes");
    EXPECT_EQ(check(1, 0), "poll interval must be 2-240 minutes");
    EXPECT_EQ(check(10, 0), "max age must be 1-168 hours");
    EXPECT_EQ(check(10, 169), "max age must be 1-168 hours");
}

TEST(SettingsChecks, DeskStepsInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::function<void(DeskSettings&)> change;
        const char* want;
    };
    const Case cases[] = {
        {[](DeskSettings&) {}, "ok"},
        {[](DeskSettings& d) { d.auto_max_risk_pct = 0; }, "auto risk cap must be between 0 and 5%"},
        {[](DeskSettings& d) { d.auto_max_risk_pct = 5; }, "ok"},
        {[](DeskSettings& d) { d.auto_max_risk_pct = 5.0001; }, "auto risk cap must be between 0 and 5%"},
        {[&](DeskSettings& d) { d.auto_max_risk_pct = nan; }, "auto risk cap must be between 0 and 5%"},
        {[](DeskSettings& d) { d.scan_minutes = 14; }, "scan interval must be 15-1440 minutes"},
        {[](DeskSettings& d) { d.scan_minutes = 1441; }, "scan interval must be 15-1440 minutes"},
        {[](DeskSettings& d) { d.scan_minutes = 15; }, "ok"},
        {[](DeskSettings& d) { d.scan_minutes = 1440; }, "ok"},
        {[](DeskSettings& d) { d.trader = "Lead"; }, "who trades is lead, rules or both"},
        {[](DeskSettings& d) { d.trader = "rules"; }, "ok"},
        {[](DeskSettings& d) { d.auto_min_confidence = "High"; }, "confidence must be low, medium or high"},
        {[](DeskSettings& d) { d.auto_min_confidence = "medium"; }, "ok"},
        {[](DeskSettings& d) { d.max_quiet_hours = 49; }, "the quiet limit must be 0-48 hours"},
        {[](DeskSettings& d) { d.manage_trail_atr = 20.5; },
         "trade manager levels must be 0-10 R (breakeven), 0-20 R (trailing start) and 0-20 ATRs"},
        {[](DeskSettings& d) { d.auto_cooloff_minutes = 1441; },
         "the per-currency cap and the cool-off must be 0-20 positions, 0-20 losses and 0-1440 minutes"},
        {[](DeskSettings& d) { d.auto_measured_min_sample = 0; }, "the measured filter needs a minimum sample of 1-1000 ideas"},
        {[](DeskSettings& d) { d.auto_confidence_basis = "EV"; },
         "the confidence step is based on the expected value, the label, the quality grade or the measured record"},
        {[](DeskSettings& d) { d.auto_min_ev_r = 2.5; }, "the expected value floor must be 0 to +2 R"},
        // Two invalid fields: only the first in the order is told.
        {[](DeskSettings& d) { d.max_cost_pct_r = 101; d.scan_minutes = 5; }, "scan interval must be 15-1440 minutes"},
        {[](DeskSettings& d) { d.max_cost_pct_r = 101; d.auto_min_ev_r = -1; }, "the cost cap must be 0-100% of the stop"},
        {[](DeskSettings& d) { d.auto_skip_symbols = {std::string(41, 'X')}; }, "the skip list holds at most 100 symbols"},
        {[](DeskSettings& d) {
             for (int i = 0; i < 101; ++i) d.auto_skip_symbols.push_back("S" + std::to_string(i));
         },
         "the skip list holds at most 100 symbols"},
        {[](DeskSettings& d) {
             for (int i = 0; i < 100; ++i) d.auto_skip_symbols.push_back("S" + std::to_string(i));
         },
         "ok"},
    };
    for (const auto& c : cases) {
        DeskSettings d;
        c.change(d);
        EXPECT_EQ(outcome(check_desk(d, "2026-11-11")), c.want);
    }
    DeskSettings skip;
    skip.auto_skip_symbols = {" xauusd", "XAUUSD ", "", "btcusd"};
    ASSERT_TRUE(check_desk(skip, ""));
    EXPECT_EQ(skip.auto_skip_symbols, (std::vector<std::string>{"BTCUSD", "XAUUSD"}));

    // Auto mode needs the current terms, and that is checked before anything else.
    DeskSettings auto_on;
    auto_on.auto_execute = true;
    auto_on.scan_minutes = 1;
    EXPECT_EQ(outcome(check_desk(auto_on, "2025-01-01")),
              "Accept the Terms of Use and Risk Disclosure first (shown when the app starts; also under Help).");
    EXPECT_EQ(outcome(check_desk(auto_on, "2026-11-11")), "scan interval must be 15-1440 minutes");
}

}  // namespace
}  // namespace corvane::commands
