#include "engine/risk/limits.hpp"

#include <cmath>
#include <functional>
#include <limits>

#include <date/date.h>
#include <date/tz.h>
#include <gtest/gtest.h>

#include "core/sqlite/sqlite.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/risk/blackout_store.hpp"
#include "engine/state/day_state.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::risk {
namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RiskLimits, ValidationFirstFailureWins) {
    struct Case {
        const char* name;
        std::function<void(RiskLimits&)> change;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"defaults", [](RiskLimits&) {}, std::nullopt},
        {"max lots 0", [](RiskLimits& l) { l.max_lots = 0; }, "max lots must be > 0"},
        {"max lots -1", [](RiskLimits& l) { l.max_lots = -1; }, "max lots must be > 0"},
        {"max lots NaN", [](RiskLimits& l) { l.max_lots = kNan; }, "max lots must be > 0"},
        {"max lots inf", [](RiskLimits& l) { l.max_lots = kInf; }, "max lots must be > 0"},
        {"max lots 0.01", [](RiskLimits& l) { l.max_lots = 0.01; }, std::nullopt},
        {"total lots -0.5", [](RiskLimits& l) { l.max_total_lots = -0.5; }, "max total lots must be a number >= 0"},
        {"total lots -0.0", [](RiskLimits& l) { l.max_total_lots = -0.0; }, std::nullopt},
        {"first label wins",
         [](RiskLimits& l) {
             l.max_risk_per_trade_pct = kNan;
             l.max_total_lots = -1;
         },
         "max risk per trade must be a number >= 0"},
        {"stop floor inf", [](RiskLimits& l) { l.min_stop_spreads = kInf; }, "stop floor must be a number >= 0"},
        {"slippage before stop-risk",
         [](RiskLimits& l) {
             l.slippage_buffer_pct = 101;
             l.max_open_risk_pct = 150;
         },
         "the slippage buffer must be 0-100%"},
        {"currency risk negative", [](RiskLimits& l) { l.max_currency_risk_pct = -1; },
         "risk per currency direction must be a number >= 0"},
        {"open risk 150", [](RiskLimits& l) { l.max_open_risk_pct = 150; }, "the stop-risk limits must be 0-100% of equity"},
        {"margin 150", [](RiskLimits& l) { l.max_margin_pct = 150; }, "percentages must be <= 100"},
        {"notional unbounded", [](RiskLimits& l) { l.max_notional_x = 500; }, std::nullopt},
        {"sizing 5", [](RiskLimits& l) { l.default_risk_pct = 5; }, std::nullopt},
        {"sizing 5.01", [](RiskLimits& l) { l.default_risk_pct = 5.01; },
         "the sizing risk must be 5% or less; the research supports 0.25-1%"},
        {"reset 23", [](RiskLimits& l) { l.day_reset_hour = 23; }, std::nullopt},
        {"reset 24", [](RiskLimits& l) { l.day_reset_hour = 24; }, "day reset hour must be 0-23"},
        {"second session bad days",
         [](RiskLimits& l) {
             l.sessions = {Session{{1, 2}, "08:00", "17:00"}, Session{{0}, "08:00", "17:00"}};
         },
         "session 2: days must be 1 (Mon) to 7 (Sun)"},
    };
    for (const auto& c : cases) {
        RiskLimits l;
        c.change(l);
        EXPECT_EQ(validate_risk_limits(l), c.expected) << c.name;
    }
}

TEST(RiskLimits, EngineTakesOnlyValidLimits) {
    engine::EngineFixture fx;
    RiskLimits next;
    next.max_open_positions = 9;
    next.sessions = {Session{{1}, "08:00", "09:00"}};
    EXPECT_FALSE(risk::engine_set_risk_limits(*fx.engine, next));
    EXPECT_EQ(engine::engine_risk_limits(*fx.engine), next);
    RiskLimits bad = next;
    bad.max_lots = 0;
    EXPECT_EQ(risk::engine_set_risk_limits(*fx.engine, bad), "max lots must be > 0");
    EXPECT_EQ(engine::engine_risk_limits(*fx.engine), next);
}

TEST(RiskLimits, StartUpNeverTradesOnInvalidLimits) {
    RiskLimits valid;
    valid.max_lots = 2;
    auto ok = startup_risk_limits(valid);
    EXPECT_EQ(ok.limits, valid);
    EXPECT_FALSE(ok.problem);

    // Invalid stored limits: the defaults, with trading halted whatever the stored switch says.
    for (bool halted : {false, true}) {
        RiskLimits stored;
        stored.max_lots = 0;
        stored.max_open_positions = 99;
        stored.trading_halted = halted;
        auto r = startup_risk_limits(stored);
        RiskLimits expected{};
        expected.trading_halted = true;
        EXPECT_EQ(r.limits, expected);
        EXPECT_EQ(r.problem, "max lots must be > 0");
    }
    EXPECT_EQ(invalid_limits_warning("max lots must be > 0"), "risk settings invalid (max lots must be > 0); using defaults");

    // The engine starts halted and the trader is told why.
    engine::EngineFixture fx;
    RiskLimits stored;
    stored.daily_loss_limit_pct = -1;
    auto r = startup_risk_limits(stored);
    engine::engine_set_risk_limits(*fx.engine, r.limits);
    publish_invalid_limits_alert(*fx.engine, *r.problem);
    EXPECT_TRUE(engine::engine_risk_limits(*fx.engine).trading_halted);
    auto received = fx.events.try_recv();
    const auto* event = std::get_if<engine::EngineEvent>(&received);
    ASSERT_TRUE(event);
    const auto* risk = std::get_if<engine::RiskEvent>(event);
    ASSERT_TRUE(risk);
    EXPECT_EQ(risk->code, "TRADING_HALTED");
    EXPECT_EQ(risk->message,
              "The saved risk limits are invalid (daily loss limit must be a number >= 0), so the app runs on the "
              "default limits with trading halted. Check the limits under Risk limits and save them, then switch "
              "trading back on.");
}

TEST(Sessions, Validation) {
    EXPECT_EQ(validate_session({{}, "08:00", "09:00"}).error(), "days must be 1 (Mon) to 7 (Sun)");
    EXPECT_EQ(validate_session({{8}, "08:00", "09:00"}).error(), "days must be 1 (Mon) to 7 (Sun)");
    EXPECT_TRUE(validate_session({{1, 7}, "08:00", "09:00"}));
    auto one_digit = validate_session({{1}, "9:30", "10:00"});
    ASSERT_TRUE(one_digit);
    EXPECT_EQ(one_digit->start_minute, 9 * 60 + 30);
    EXPECT_EQ(validate_session({{1}, "09:60", "10:00"}).error(), "bad time `09:60` (use HH:MM)");
    EXPECT_EQ(validate_session({{1}, "08:00", "24:00"}).error(), "bad time `24:00` (use HH:MM)");
    EXPECT_TRUE(validate_session({{1}, " 09:00 ", "10:00"}));
    EXPECT_EQ(validate_session({{1}, " 9h ", "10:00"}).error(), "bad time ` 9h ` (use HH:MM)");
}

// Local times in New York; 2026-01-05 is a Monday.
std::int64_t ny_ms(int y, unsigned m, unsigned d, int h, int mi) {
    const auto* tz = date::locate_zone("America/New_York");
    auto local = date::local_days{date::year{y} / date::month{m} / date::day{d}} + std::chrono::hours{h} +
                 std::chrono::minutes{mi};
    auto sys = tz->to_sys(local);
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

TEST(Sessions, MatchOnTheLocalClock) {
    const auto* ny = date::locate_zone("America/New_York");
    Session weekdays{{1, 2, 3, 4, 5}, "08:00", "17:00"};
    EXPECT_TRUE(session_contains(weekdays, ny_ms(2026, 1, 5, 8, 0), ny));
    EXPECT_FALSE(session_contains(weekdays, ny_ms(2026, 1, 5, 17, 0), ny));
    EXPECT_FALSE(session_contains(weekdays, ny_ms(2026, 1, 10, 12, 0), ny));  // Saturday

    Session weekend_all_day{{6, 7}, "00:00", "00:00"};
    EXPECT_TRUE(session_contains(weekend_all_day, ny_ms(2026, 1, 10, 3, 0), ny));
    EXPECT_TRUE(session_contains(weekend_all_day, ny_ms(2026, 1, 11, 23, 59), ny));
    EXPECT_FALSE(session_contains(weekend_all_day, ny_ms(2026, 1, 9, 12, 0), ny));

    Session friday_night{{5}, "22:00", "02:00"};
    EXPECT_TRUE(session_contains(friday_night, ny_ms(2026, 1, 9, 23, 0), ny));    // Friday 23:00
    EXPECT_TRUE(session_contains(friday_night, ny_ms(2026, 1, 10, 1, 0), ny));    // Saturday 01:00
    EXPECT_FALSE(session_contains(friday_night, ny_ms(2026, 1, 10, 23, 0), ny));  // Saturday 23:00
    EXPECT_FALSE(session_contains(friday_night, ny_ms(2026, 1, 9, 1, 0), ny));    // Friday 01:00

    EXPECT_FALSE(session_contains(Session{{1}, "bad", "17:00"}, ny_ms(2026, 1, 5, 9, 0), ny));
}

TEST(Blackouts, Cover) {
    Blackout b;
    b.start_ms = 100;
    b.end_ms = 200;
    b.symbols = {"USD"};
    EXPECT_TRUE(blackout_covers(b, "eurusd", 100));
    EXPECT_TRUE(blackout_covers(b, "USDJPY", 199));
    EXPECT_FALSE(blackout_covers(b, "EURUSD", 200));
    EXPECT_FALSE(blackout_covers(b, "EURUSD", 99));
    EXPECT_FALSE(blackout_covers(b, "EURGBP", 150));
    b.symbols.clear();
    EXPECT_TRUE(blackout_covers(b, "ANYTHING", 150));
}

class BlackoutStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto d = engine::open_trading_db_file(":memory:");
        ASSERT_TRUE(d) << d.error().message;
        db = std::move(*d);
    }
    sql::Db db;
};

TEST_F(BlackoutStore, AddCleansSymbolsLoadsAndRemoves) {
    Blackout b;
    b.start_ms = 1000;
    b.end_ms = 2000;
    b.symbols = {"usd ", "", "eur|usd"};
    b.reason = "NFP";
    auto id = add_blackout(db, b, 5);
    ASSERT_TRUE(id);
    auto stored = db.query_text("SELECT symbols FROM blackouts WHERE id = ?1", *id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(**stored, "USD,EURUSD");

    Blackout all;
    all.start_ms = 500;
    all.end_ms = 3000;
    all.source = "calendar";
    auto id2 = add_blackout(db, all, 5);
    ASSERT_TRUE(id2);

    auto loaded = load_blackouts(db, 1500);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ((*loaded)[0].id, *id2);  // ordered by start
    EXPECT_TRUE((*loaded)[0].symbols.empty());
    EXPECT_EQ((*loaded)[0].source, "calendar");
    EXPECT_EQ((*loaded)[1].symbols, (std::vector<std::string>{"USD", "EURUSD"}));
    EXPECT_EQ(load_blackouts(db, 2000)->size(), 1u);  // ended rows are not loaded

    Blackout empty_window = b;
    empty_window.end_ms = empty_window.start_ms;
    auto refused = add_blackout(db, empty_window, 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "blackout must end after it starts");

    EXPECT_EQ(remove_blackout(db, *id), true);
    EXPECT_EQ(remove_blackout(db, 999), false);
}

}  // namespace
}  // namespace corvane::risk
