#include <gtest/gtest.h>

#include "core/time/time.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/emergency.hpp"
#include "engine/state/protection.hpp"
#include "engine/status/status.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {
namespace {

std::int64_t utc(int y, int mo, int d, int h, int mi = 0, int s = 0) {
    return utc_ms(CivilTime{y, mo, d, h, mi, s, 0});
}

TEST(TradingDay, ResetHourAndZoneChanges) {
    struct Case {
        const char* zone;
        std::int64_t now;
        std::uint32_t reset;
        const char* key;
        std::int64_t start;
    };
    const Case cases[] = {
        {"UTC", utc(2026, 3, 10, 0), 0, "2026-03-10", utc(2026, 3, 10, 0)},
        {"UTC", utc(2026, 3, 9, 23, 59, 59), 0, "2026-03-09", utc(2026, 3, 9, 0)},
        // Reset 22 in New York: 21:59 on 11 March belongs to the day keyed 10 March.
        {"America/New_York", utc(2026, 3, 12, 1, 59), 22, "2026-03-10", utc(2026, 3, 11, 2)},
        {"America/New_York", utc(2026, 3, 12, 2, 0), 22, "2026-03-11", utc(2026, 3, 12, 2)},
        // Spring forward (02:00 -> 03:00 on 8 March): a 02:00 reset does not exist: start = now.
        {"America/New_York", utc(2026, 3, 8, 16), 2, "2026-03-08", utc(2026, 3, 8, 16)},
        // Fall back (02:00 EDT -> 01:00 EST on 1 November): 01:00 happens twice: the earlier.
        {"America/New_York", utc(2026, 11, 1, 17), 1, "2026-11-01", utc(2026, 11, 1, 5)},
        {"Europe/Berlin", utc(2026, 3, 29, 12), 2, "2026-03-29", utc(2026, 3, 29, 12)},
        {"Europe/Berlin", utc(2026, 10, 25, 12), 2, "2026-10-25", utc(2026, 10, 25, 0)},
        {"Europe/London", utc(2026, 3, 29, 12), 1, "2026-03-29", utc(2026, 3, 29, 12)},
        {"Europe/London", utc(2026, 10, 25, 12), 1, "2026-10-25", utc(2026, 10, 25, 0)},
        {"Europe/London", utc(2026, 7, 1, 12), 0, "2026-07-01", utc(2026, 6, 30, 23)},
    };
    for (const auto& c : cases) {
        auto td = trading_day(c.now, c.reset, c.zone);
        EXPECT_EQ(td.key, c.key) << c.zone << " " << c.now;
        EXPECT_EQ(td.start_ms, c.start) << c.zone << " " << c.key;
    }
    // The week follows the trading day: with reset 22 the day starting Sunday 22:00 is still the
    // old ISO week, the one starting Monday 22:00 the new one.
    EXPECT_EQ(trading_day(utc(2026, 3, 16, 21), 22, "UTC").week, "2026-W11");
    EXPECT_EQ(trading_day(utc(2026, 3, 16, 22), 22, "UTC").week, "2026-W12");
    EXPECT_EQ(iso_week_key(2027, 1, 1), "2026-W53");
    EXPECT_EQ(iso_week_key(2024, 12, 30), "2025-W01");
}

// An engine whose heartbeat and binding are account 10001.
struct Bound : EngineFixture {
    Bound() {
        EXPECT_FALSE(poll());
        settings::RiskLimits l = settings::default_risk_limits();
        l.daily_loss_limit_pct = 3;
        l.max_loss_pct = 10;
        l.weekly_loss_limit_pct = 5;
        l.weekend_half_size = false;
        engine_set_risk_limits(*engine, l);
    }
    std::vector<std::string> risk_codes() {
        std::vector<std::string> out;
        for (const auto& e : drain())
            if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(r->code + ": " + r->message);
        return out;
    }
};

TEST(DailyLoss, HaltAtTheLimitAndItSurvivesARestart) {
    Bound f;
    record_daily_equity(*f.engine, "10001", 10000);
    record_daily_equity(*f.engine, "10001", 9700.01);
    EXPECT_FALSE(today_state(*f.engine)->loss_halted);
    record_daily_equity(*f.engine, "10001", 9700.00);
    auto today = today_state(*f.engine);
    ASSERT_TRUE(today);
    EXPECT_TRUE(today->loss_halted);
    EXPECT_EQ(today->start_equity, 10000);
    EXPECT_EQ(today->equity, 9700);
    EXPECT_EQ(f.risk_codes(), (std::vector<std::string>{
                                  "DAILY_LOSS_LIMIT: Daily loss limit hit: equity 9700.00 is 3.0% below "
                                  "today's start 10000.00. New orders are blocked until the next trading day."}));

    // A new engine on the same file reads the halt back.
    auto path = f.dir.path();
    f.engine.reset();
    auto again = make_engine(*open_trading_db(path), {}, f.clock, "UTC");
    engine_set_risk_limits(*again, engine_risk_limits(*again));
    (void)dispatch_next_command(*again, "10001", "", "", "");
    auto t2 = today_state(*again);
    EXPECT_TRUE(t2->loss_halted);
    EXPECT_EQ(t2->start_equity, 10000);
    EXPECT_EQ(t2->equity, std::nullopt);
    EXPECT_EQ(today_state_json(*t2),
              R"({"day":"2026-05-28","start_equity":10000.0,"equity":null,"loss_halted":true,"trades_today":0})");
}

TEST(DailyLoss, ClearingBeforeAnyEquityKeepsTheLimitOn) {
    Bound f;
    (void)today_state(*f.engine);  // the tracker holds the account, no equity yet
    ASSERT_TRUE(clear_loss_halt(*f.engine));
    {
        auto db = f.engine->db.lock();
        EXPECT_EQ(**db->query_int("SELECT CAST(start_equity AS INTEGER) FROM daily_state"), 0);
    }
    // The next snapshot sets the opening and the rule works from it.
    record_daily_equity(*f.engine, "10001", 5000);
    record_daily_equity(*f.engine, "10001", 4850);
    EXPECT_TRUE(today_state(*f.engine)->loss_halted);
    // Clearing re-bases at the latest equity.
    ASSERT_TRUE(clear_loss_halt(*f.engine));
    auto t = today_state(*f.engine);
    EXPECT_FALSE(t->loss_halted);
    EXPECT_EQ(t->start_equity, 4850);
}

TEST(DailyLoss, HaltThatCannotBeStoredStillHaltsAndTells) {
    Bound f;
    record_daily_equity(*f.engine, "10001", 10000);
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(db->exec("CREATE TRIGGER t BEFORE UPDATE ON daily_state BEGIN SELECT RAISE(ABORT,'boom'); END"));
    }
    record_daily_equity(*f.engine, "10001", 9000);
    EXPECT_TRUE(today_state(*f.engine)->loss_halted);
    EXPECT_EQ(f.risk_codes().size(), 1u);
}

TEST(AccountState, MaximumLossWeeklyHaltPauseAndRetriedWrite) {
    Bound f;
    auto l = engine_risk_limits(*f.engine);
    l.trail_max_loss = true;
    engine_set_risk_limits(*f.engine, l);
    record_account_equity(*f.engine, "10001", 10000, 100.0);
    record_account_equity(*f.engine, "10001", 11000, std::nullopt);
    record_account_equity(*f.engine, "10001", 9900, std::nullopt);
    auto s = risk_state(*f.engine);
    EXPECT_TRUE(s.max_loss_halted);
    EXPECT_FALSE(s.weekly_halted);  // 1% below the week's opening of 10000
    auto codes = f.risk_codes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], "MAX_LOSS_LIMIT: Maximum loss reached: equity 9900.00 is 10.0% below the "
                        "high-water mark 11000.00. New orders are blocked until you acknowledge it "
                        "under Risk limits.");
    EXPECT_EQ(account_block_reason(s, f.clock->now_ms()),
              "maximum loss reached; acknowledge it under Risk limits to trade again");

    // Halts are stored: a new engine loads them with the first snapshot.
    auto path = f.dir.path();
    f.engine.reset();
    auto again = make_engine(*open_trading_db(path), {}, f.clock, "UTC");
    engine_set_risk_limits(*again, l);
    record_account_equity(*again, "10001", 9950, std::nullopt);
    EXPECT_TRUE(risk_state(*again).max_loss_halted);
    ASSERT_TRUE(acknowledge_max_loss_state(*again));
    s = risk_state(*again);
    EXPECT_FALSE(s.max_loss_halted);
    EXPECT_EQ(s.baseline_equity, 9950);

    // A pause ends at the first snapshot at or after its end.
    {
        std::lock_guard lk(again->account_state.mu);
        again->account_state.value.paused_until_ms = f.clock->now_ms();
        auto db = again->db.lock();
        ASSERT_TRUE(save_account_state(*db, again->account_state.value));
    }
    EXPECT_EQ(account_block_reason(risk_state(*again), f.clock->now_ms() - 1), "paused after a run of losses");
    EXPECT_EQ(account_block_reason(risk_state(*again), f.clock->now_ms()), std::nullopt);

    // A failed write is tried again with the next reply even without a change.
    {
        auto db = again->db.lock();
        ASSERT_TRUE(db->exec("CREATE TABLE fail_once (x); INSERT INTO fail_once VALUES (1);"
                             "CREATE TRIGGER t BEFORE UPDATE ON account_state WHEN EXISTS (SELECT 1 FROM fail_once) "
                             "BEGIN SELECT RAISE(ABORT,'boom'); END"));
    }
    record_account_equity(*again, "10001", 9950, std::nullopt);  // expires the pause: write fails
    {
        auto db = again->db.lock();
        ASSERT_TRUE(db->exec("DELETE FROM fail_once"));
        EXPECT_TRUE(db->query_int("SELECT paused_until_ms FROM account_state")->has_value());
    }
    record_account_equity(*again, "10001", 9950, std::nullopt);  // no change, written anyway
    auto db = again->db.lock();
    EXPECT_FALSE(db->query_int("SELECT paused_until_ms FROM account_state")->has_value());
}

TEST(AccountState, NewWeekLiftsTheWeeklyHalt) {
    Bound f;
    f.clock->set_ms(utc(2026, 3, 13, 12));  // a Friday
    record_account_equity(*f.engine, "10001", 10000, std::nullopt);
    record_account_equity(*f.engine, "10001", 9500, std::nullopt);
    EXPECT_TRUE(risk_state(*f.engine).weekly_halted);
    f.drain();
    f.clock->set_ms(utc(2026, 3, 16, 1));  // Monday
    record_account_equity(*f.engine, "10001", 9400, std::nullopt);
    auto s = risk_state(*f.engine);
    EXPECT_FALSE(s.weekly_halted);
    EXPECT_EQ(s.week, "2026-W12");
    EXPECT_EQ(s.week_start_equity, 9400);
    EXPECT_EQ(f.risk_codes(), (std::vector<std::string>{"WEEKLY_LOSS_LIMIT: New week: the weekly loss halt is lifted."}));
}

TEST(RiskState, DrawdownLadderSizingAndWeekendCut) {
    Bound f;
    auto l = engine_risk_limits(*f.engine);
    l.max_loss_pct = 50;
    l.weekly_loss_limit_pct = 0;
    l.weekend_half_size = true;
    l.default_risk_pct = 1;
    l.max_risk_per_trade_pct = 0;
    engine_set_risk_limits(*f.engine, l);
    f.clock->set_ms(utc(2026, 3, 12, 12));  // Thursday
    record_account_equity(*f.engine, "10001", 10000, std::nullopt);
    record_account_equity(*f.engine, "10001", 9234.5678, std::nullopt);
    auto s = risk_state(*f.engine);
    EXPECT_EQ(s.drawdown_pct, 7.65);
    EXPECT_EQ(s.risk_multiplier, 0.75);
    EXPECT_EQ(s.sizing_risk_pct, 0.75);
    struct Case {
        std::int64_t at;
        bool cut;
    };
    const Case cases[] = {{utc(2026, 3, 13, 11, 59, 59), false}, {utc(2026, 3, 13, 12), true},
                          {utc(2026, 3, 14, 3), true},           {utc(2026, 3, 15, 21, 59, 59), true},
                          {utc(2026, 3, 15, 22), false}};
    for (const auto& c : cases) {
        f.clock->set_ms(c.at);
        auto r = risk_state(*f.engine);
        EXPECT_EQ(r.weekend_cut, c.cut) << c.at;
        EXPECT_EQ(r.sizing_risk_pct, c.cut ? 0.375 : 0.75) << c.at;
    }
    EXPECT_EQ(risk_state_json(AccountState{}),
              R"({"account":"","baseline_equity":null,"hwm_equity":null,"week":"","week_start_equity":null,)"
              R"("equity":null,"max_loss_halted":false,"weekly_halted":false,"paused_until_ms":null,)"
              R"("pause_reason":"","drawdown_pct":null,"risk_multiplier":0.0,"sizing_risk_pct":0.0,)"
              R"("margin_pct":null,"weekend_cut":false})");
}

TEST(Recovery, InFlightCommandsGetFinalStatesAndToldPositionsLoad) {
    TempDir dir;
    const std::int64_t now = 1'780'000'000'000;
    {
        auto db = open_trading_db(dir.path());
        ASSERT_TRUE(db->exec(
            "INSERT INTO commands (id, source, wire, state, created_at) VALUES "
            "('q', 's', 'BUY|X|1|0|0|0|qz-q', 'queued', 1), ('d', 's', 'MODIFY|1|2|-1', 'dispatched', 1),"
            "('k', 's', 'BUY|X|1|0|0|0|qz-k', 'done', 1)"));
        ASSERT_TRUE(db->run("INSERT INTO no_stop_told VALUES ('a', 1, ?1), ('a', 2, ?2)",
                            now - std::int64_t{91} * 86400000, now - std::int64_t{89} * 86400000));
    }
    auto clock = std::make_shared<TestClock>(now);
    auto e = make_engine(*open_trading_db(dir.path()), {}, clock, "UTC");
    auto db = e->db.lock();
    auto q = *command_by_id(*db, "q");
    EXPECT_EQ(q->state, "expired");
    EXPECT_EQ(q->ack, "APP_RESTARTED: the app stopped before the EA picked it up; never sent");
    EXPECT_EQ(q->completed_at, now);
    auto d = *command_by_id(*db, "d");
    EXPECT_EQ(d->state, "unknown");
    EXPECT_EQ(d->ack, "APP_RESTARTED: the EA took it but the app stopped before its reply; check "
                      "MetaTrader (comment qz-d).");
    EXPECT_EQ((*command_by_id(*db, "k"))->state, "done");
    EXPECT_EQ(e->told_positions.value, (std::set<std::pair<std::string, std::int64_t>>{{"a", 2}}));
}

TEST(Recovery, AFailedSecondUpdateKeepsTheFirstUndone) {
    TempDir dir;
    auto db = open_trading_db(dir.path());
    ASSERT_TRUE(db->exec("INSERT INTO commands (id, source, wire, state, created_at) VALUES "
                         "('q', 's', 'w', 'queued', 1), ('d', 's', 'w', 'dispatched', 1);"
                         "CREATE TRIGGER t BEFORE UPDATE ON commands WHEN NEW.state = 'unknown' "
                         "BEGIN SELECT RAISE(ABORT,'boom'); END"));
    EXPECT_FALSE(recover_in_flight(*db, 5));
    EXPECT_EQ((*command_by_id(*db, "q"))->state, "queued");
}

TEST(Emergency, JsonRoundTripStartAndGate) {
    Bound f;
    Emergency e;
    e.account = "10001";
    e.trigger = EmergencyTrigger::Challenge;
    e.key = "challenge:1";
    e.reason = "r";
    e.phase = EmergencyPhase::PartiallyClosed;
    e.remaining = std::vector<OpenPosition>{{5, "EURUSD", "BUY", std::nan("")}};
    auto text = emergency_json(e);
    EXPECT_NE(text.find(R"("lots":null)"), std::string::npos);
    auto back = parse_emergency_json(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->remaining->at(0).ticket, 5);
    auto minimal = parse_emergency_json(
        R"({"account":"a","trigger":"daily_loss","key":"k","reason":"r","phase":"closing","started_ms":1,)"
        R"("updated_ms":2,"attempts":1,"closed":0,"gave_up":false,"note":"n"})");
    ASSERT_TRUE(minimal) << minimal.error().message;
    EXPECT_EQ(minimal->total, std::nullopt);
    EXPECT_FALSE(parse_emergency_json(R"({"account":"a","trigger":"x"})"));

    save_emergency(*f.engine, e);
    EXPECT_FALSE(start_emergency_close(*f.engine, "10001", EmergencyTrigger::DailyLoss, "daily:x", "why"));
    auto refusal = entry_gate(*f.engine);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, "EMERGENCY_CLOSE_UNVERIFIED");
    EXPECT_EQ(refusal->message, "an emergency close (Challenge auto-flatten) isn't verified flat yet; new "
                                "orders wait until MetaTrader shows no open position or you acknowledge it");
    e.phase = EmergencyPhase::VerifiedFlat;
    save_emergency(*f.engine, e);
    EXPECT_EQ(entry_gate(*f.engine), std::nullopt);
    auto started = start_emergency_close(*f.engine, "10001", EmergencyTrigger::DailyLoss, "daily:x", "why");
    ASSERT_TRUE(started);
    EXPECT_EQ(f.risk_codes().back(), "FLATTEN: Daily loss limit: why; closing every open position now.");

    // An unreadable record blocks new orders instead of letting them through.
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(db->exec("UPDATE emergency_close SET state = '{not json'"));
    }
    refusal = entry_gate(*f.engine);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, "PRETRADE_CHECK_FAILED");
}

TEST(Protection, StopCheckFromAnOrderReplyAndExplanations) {
    Bound f;
    Reply r = std::get<Reply>(parse_reply(
        "OK|TICKET|5|PRICE|1.1|STOPS_ERROR|130|STOPS_ERROR_NAME|Invalid stops"));
    record_stop_check(*f.engine, r, "EURUSD", Side::Buy, "auto", std::make_pair(200u, 0.00001));
    auto checks = load_protection_checks(*f.engine);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].state, CheckState::Unprotected);
    EXPECT_EQ(checks[0].stops_error, "130 Invalid stops");
    EXPECT_NEAR(*checks[0].sl_price, 1.098, 1e-12);
    auto codes = f.risk_codes();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], "UNPROTECTED: Ticket #5 BUY EURUSD has no stop loss at the broker: MetaTrader "
                        "couldn't set it after the fill (130 Invalid stops). It is an auto-mode trade: "
                        "the app sets the stop again (up to 3 tries) and closes the trade if it still "
                        "can't. New orders on this account wait until it is protected, closed or you "
                        "acknowledge it (acknowledging stops the automatic close).");
    auto gate = entry_gate(*f.engine);
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->message, "ticket #5 BUY EURUSD has no stop loss at the broker; add a stop, close it or "
                             "acknowledge it on the Trade page before new orders");

    Reply plain = std::get<Reply>(parse_reply("OK|TICKET|6|PRICE|0.0001"));
    record_stop_check(*f.engine, plain, "EURUSD", Side::Sell, "manual", std::make_pair(200u, 0.00001));
    checks = load_protection_checks(*f.engine);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[1].state, CheckState::Pending);
    EXPECT_NEAR(*checks[1].sl_price, 0.0021, 1e-12);
    EXPECT_TRUE(f.risk_codes().empty());
    ProtectionCheck manual = checks[1];
    manual.state = CheckState::Unprotected;
    EXPECT_EQ(unprotected_explanation(manual),
              "Ticket #6 SELL EURUSD has no stop loss at the broker: the order asked for one, but the "
              "position still had none after 2 checks. Add a stop with Edit SL/TP or close it; new "
              "orders on this account wait until it is protected, closed or you acknowledge it.");
    EXPECT_EQ(order_stop_request("SELL|EURUSD|0.1| +150 |0|1|c")->points, 150u);
    EXPECT_FALSE(order_stop_request("BUY|EURUSD|0.1|0|0|1|c"));
    EXPECT_FALSE(order_stop_request("MODIFY|1|2|3"));
}

TEST(Status, OnlineWindowInstancesBindingAndRefusals) {
    EngineFixture f;
    auto s = engine_status(*f.engine);
    EXPECT_FALSE(s.ea_online);
    EXPECT_EQ(s.last_seen_ms_ago, std::nullopt);
    EXPECT_EQ(s.account, std::nullopt);

    EXPECT_FALSE(dispatch_next_command(*f.engine, "123", "3.05", "EURUSD-H1", "MT5"));
    EXPECT_FALSE(dispatch_next_command(*f.engine, "456", "", "GBPUSD-M5", ""));
    EXPECT_FALSE(dispatch_next_command(*f.engine, "456", "", "XAUUSD-M5", ""));
    f.clock->advance_ms(5'000);
    s = engine_status(*f.engine);
    EXPECT_TRUE(s.ea_online);
    EXPECT_EQ(s.last_seen_ms_ago, 5'000u);
    EXPECT_EQ(s.account, "123");
    EXPECT_EQ(s.account_locked, "123");
    EXPECT_EQ(s.other_accounts, (std::vector<std::string>{"456"}));
    ASSERT_EQ(s.ea_instances.size(), 3u);
    EXPECT_EQ(s.ea_instances[0].account, "123");
    EXPECT_TRUE(s.ea_instances[0].active);
    EXPECT_EQ(s.ea_instances[1].platform, "MT4");
    EXPECT_EQ(s.ea_instances[1].version, std::nullopt);
    EXPECT_EQ(active_chart_symbol(*f.engine), "EURUSD");
    f.clock->advance_ms(1);
    EXPECT_FALSE(engine_status(*f.engine).ea_online);

    record_ea_refused(*f.engine, EaRefused{"789", "MT5", "", std::nullopt, true, false});
    f.clock->advance_ms(89'000);
    EXPECT_EQ(engine_status(*f.engine).ea_refused->seen_ms_ago, 89'000u);
    f.clock->advance_ms(1'000);
    EXPECT_FALSE(engine_status(*f.engine).ea_refused);
    EXPECT_TRUE(engine_status(*f.engine).ea_instances.empty());  // all 60 s old or more

    engine_set_account(*f.engine, std::string("  777 "));
    EXPECT_EQ(engine_account(*f.engine), "777");
    EXPECT_EQ(heartbeat_account(*f.engine), std::nullopt);  // another account: forgotten
    engine_set_account(*f.engine, std::string("   "));
    EXPECT_EQ(engine_account(*f.engine), std::nullopt);
    auto json = engine_status_json(engine_status(*f.engine), {{"bridge_port", "0"}});
    EXPECT_EQ(json.rfind(R"({"ea_online":false,"last_seen_ms_ago":null,"account":null,"queued":0,"limits":{)", 0), 0u);
    EXPECT_NE(json.find(R"("challenge":null,"emergency":null,"protection":[],"bridge_port":0})"), std::string::npos);
}

}  // namespace
}  // namespace corvane::engine
