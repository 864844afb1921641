#include "engine/risk/order_check.hpp"

#include <functional>
#include <limits>

#include <date/tz.h>
#include <gtest/gtest.h>

#include "engine/risk/test_support.hpp"

namespace corvane::risk {
namespace {

using testing::modify;
using testing::order;

const auto* utc() { return date::locate_zone("UTC"); }

// 2026-01-05 (Monday) 12:00 UTC.
constexpr std::int64_t kNow = 1'767'614'400'000;

struct Inputs {
    engine::EngineCommand request = order("EURUSD", 0.5, 100);
    RiskLimits limits;
    TodayFlags today;
    AccountFlags account;
    std::vector<Blackout> blackouts;
};

TEST(CheckNewOrder, EachCodeAtItsBoundary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(Inputs&)> change;
        std::optional<std::string> code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"passes", [](Inputs&) {}, std::nullopt, ""},
        {"halted beats a bad order",
         [](Inputs& in) {
             in.limits.trading_halted = true;
             in.request = order("  ", -1, 0);
         },
         "TRADING_HALTED", "trading is halted"},
        {"daily halt", [](Inputs& in) { in.today.loss_halted = true; }, "DAILY_LOSS_LIMIT",
         "daily loss limit reached; new orders stop until the next trading day"},
        {"max loss halt", [](Inputs& in) { in.account.max_loss_halted = true; }, "MAX_LOSS_LIMIT",
         "maximum loss reached; acknowledge it under Risk limits before trading again"},
        {"weekly halt", [](Inputs& in) { in.account.weekly_halted = true; }, "WEEKLY_LOSS_LIMIT",
         "weekly loss limit reached; new orders stop until next week"},
        {"pause", [](Inputs& in) { in.account.paused_until_ms = kNow + 3'600'000; }, "LOSS_STREAK_PAUSE",
         "paused after a run of losing trades; new orders resume Mon 13:00"},
        {"pause with reason",
         [](Inputs& in) {
             in.account.paused_until_ms = kNow + 1;
             in.account.pause_reason = "4 losing trades in a row (24 h pause)";
         },
         "LOSS_STREAK_PAUSE", "paused after 4 losing trades in a row (24 h pause); new orders resume Mon 12:00"},
        {"pause ending now", [](Inputs& in) { in.account.paused_until_ms = kNow; }, std::nullopt, ""},
        {"blank symbol", [](Inputs& in) { in.request = order(" \t\u00a0 ", 0.5, 100); }, "SYMBOL_REQUIRED",
         "symbol is empty"},
        {"lots 0", [](Inputs& in) { in.request = order("EURUSD", 0, 100); }, "INVALID_LOTS", "lot size must be > 0"},
        {"lots -0", [](Inputs& in) { in.request = order("EURUSD", -0.0, 100); }, "INVALID_LOTS", "lot size must be > 0"},
        {"lots NaN", [=](Inputs& in) { in.request = order("EURUSD", nan, 100); }, "INVALID_LOTS",
         "lot size must be > 0"},
        {"lots inf", [](Inputs& in) { in.request = order("EURUSD", std::numeric_limits<double>::infinity(), 100); },
         "INVALID_LOTS", "lot size must be > 0"},
        {"lots at max", [](Inputs& in) { in.request = order("EURUSD", 1.0, 100); }, std::nullopt, ""},
        {"lots above max", [](Inputs& in) { in.request = order("EURUSD", 1.000000002, 100); }, "LOTS_ABOVE_LIMIT",
         "1.000000002 lots is above the 1 lot limit"},
        {"no stop", [](Inputs& in) { in.request = order("EURUSD", 0.5, 0); }, "STOP_LOSS_REQUIRED",
         "orders must have a stop loss"},
        {"no stop allowed",
         [](Inputs& in) {
             in.limits.require_stop_loss = false;
             in.request = order("EURUSD", 0.5, 0);
         },
         std::nullopt, ""},
        {"trades below limit",
         [](Inputs& in) {
             in.limits.max_trades_per_day = 3;
             in.today.trades_today = 2;
         },
         std::nullopt, ""},
        {"trades at limit",
         [](Inputs& in) {
             in.limits.max_trades_per_day = 3;
             in.today.trades_today = 3;
         },
         "MAX_TRADES_PER_DAY", "3 orders already today (limit 3)"},
        {"no trade limit",
         [](Inputs& in) {
             in.limits.max_trades_per_day = 0;
             in.today.trades_today = 1000;
         },
         std::nullopt, ""},
        {"outside sessions", [](Inputs& in) { in.limits.sessions = {Session{{1}, "13:00", "14:00"}}; },
         "OUTSIDE_SESSION", "outside your trading sessions"},
        {"inside one session",
         [](Inputs& in) {
             in.limits.sessions = {Session{{1}, "13:00", "14:00"}, Session{{1}, "12:00", "12:01"}};
         },
         std::nullopt, ""},
        {"first covering blackout",
         [](Inputs& in) {
             in.blackouts = {Blackout{1, kNow - 10, kNow + 60'000, {"GBP"}, "BoE", "manual"},
                             Blackout{2, kNow - 10, kNow + 3'600'000, {"USD"}, "", "manual"},
                             Blackout{3, kNow - 5, kNow + 60'000, {}, "FOMC", "calendar"}};
         },
         "NEWS_BLACKOUT", "news blackout (until 13:00)"},
        {"blackout over", [](Inputs& in) { in.blackouts = {Blackout{1, kNow - 10, kNow, {}, "x", "manual"}}; },
         std::nullopt, ""},
    };
    for (const auto& c : cases) {
        Inputs in;
        c.change(in);
        auto v = check_new_order(in.request, in.limits, in.today, in.account, in.blackouts, kNow, utc());
        ASSERT_NO_FATAL_FAILURE(testing::expect_verdict(v, c.name, c.code, c.message));
    }
}

TEST(CheckNewOrder, StopChangesAndOtherKinds) {
    RiskLimits limits;
    limits.trading_halted = true;  // halts never stop a stop change, a close or a data request
    const auto check = [&](const engine::EngineCommand& c) {
        return check_new_order(c, limits, {}, {}, {}, kNow, utc());
    };
    EXPECT_FALSE(check(modify(7, 1.08)));
    EXPECT_FALSE(check(modify(7, std::nullopt, std::nullopt)));
    EXPECT_FALSE(check(engine::cmd::ClosePartial{7, 1.0}));
    EXPECT_FALSE(check(engine::cmd::Account{}));
    EXPECT_EQ(check(modify(7, -0.0))->code, "STOP_LOSS_REQUIRED");  // -0 is a price of 0, not invalid

    auto removing = check(modify(7, 0.0));
    ASSERT_TRUE(removing);
    EXPECT_EQ(removing->code, "STOP_LOSS_REQUIRED");
    EXPECT_EQ(removing->message, "removing the stop loss is not allowed");
    for (auto bad : {modify(7, -1.0), modify(7, 1.0, -2.0), modify(7, std::numeric_limits<double>::quiet_NaN())}) {
        auto v = check(bad);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->code, "INVALID_LEVEL");
        EXPECT_EQ(v->message, "a stop or target must be a price of 0 or more");
    }
    limits.require_stop_loss = false;
    EXPECT_FALSE(check(modify(7, 0.0)));
    EXPECT_EQ(check(modify(7, 1.0, -2.0))->code, "INVALID_LEVEL");
}

}  // namespace
}  // namespace corvane::risk
