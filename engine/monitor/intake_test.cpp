#include "engine/monitor/intake.hpp"

#include <gtest/gtest.h>

#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/test_support/engine_fixture.hpp"

namespace corvane::engine {
namespace {

Reply reply_of(std::string_view payload) {
    auto r = parse_reply(payload);
    EXPECT_TRUE(std::holds_alternative<Reply>(r)) << payload;
    return std::get<Reply>(r);
}

std::vector<RiskEvent> risk_events(const std::vector<EngineEvent>& evs) {
    std::vector<RiskEvent> out;
    for (const auto& e : evs)
        if (auto* r = std::get_if<RiskEvent>(&e)) out.push_back(*r);
    return out;
}

struct Intake : EngineFixture {
    void apply(std::string_view payload) { apply_reply(*engine, reply_of(payload)); }

    // A placed order with ticket 77 (1.0 lots, 150 stop points) acknowledged by account `ack_account`.
    void insert_placed(const std::string& id, std::int64_t ticket, const std::string& ack_account = "10001",
                       std::string wire = "BUY|EURUSD|1|150|0|0|qz-x", std::int64_t created = 1) {
        auto db = engine->db.lock();
        auto r = db->run(
            "INSERT INTO commands (id, source, wire, state, created_at, ack, ticket) VALUES (?1, 'manual', ?2, "
            "'placed', ?3, ?4, ?5)",
            id, wire, created,
            fmt::format("OK|ORDER|TICKET|{}|FILL_STATE|PLACED|ACCOUNT|{}|REQ_ID|{}", ticket, ack_account, id), ticket);
        ASSERT_TRUE(r) << r.error().message;
    }
    std::int64_t misses(const std::string& id) {
        auto db = engine->db.lock();
        return db->query_int("SELECT placed_misses FROM commands WHERE id = ?1", id).value().value();
    }
    std::vector<ProtectionCheck> checks(const std::string& account = "10001") {
        auto db = engine->db.lock();
        return protection_checks_of(*db, account).value();
    }
};

TEST(Intake, DailyLimitHaltsAtExactlyThreePercentWithItsSentence) {
    Intake f;
    auto limits = engine_risk_limits(*f.engine);
    limits.daily_loss_limit_pct = 3;
    engine_set_risk_limits(*f.engine, limits);

    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|10000.00");
    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|9700.01");
    EXPECT_TRUE(risk_events(f.drain()).empty());
    EXPECT_FALSE(f.engine->day.value.loss_halted);

    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|9700.00");
    auto evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, "DAILY_LOSS_LIMIT");
    EXPECT_EQ(evs[0].message,
              "Daily loss limit hit: equity 9700.00 is 3.0% below today's start 10000.00. New orders are "
              "blocked until the next trading day.");
    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|9600.00");
    EXPECT_TRUE(risk_events(f.drain()).empty());

    EXPECT_EQ(f.engine->day.value.start_equity, 10000.0);
    EXPECT_TRUE(f.engine->day.value.loss_halted);
    auto db = f.engine->db.lock();
    EXPECT_EQ(db->query_int("SELECT loss_halted FROM daily_state WHERE account = '10001'").value(), 1);
}

TEST(Intake, FiguresThatDoNotReadChangeNothing) {
    Intake f;
    for (const char* p : {"OK|ACCOUNT|ACCOUNT|10001|EQUITY|10000 |MARGIN|1", "OK|ACCOUNT|EQUITY|10000",
                          "ERR|TIMEOUT|ACCOUNT|10001|EQUITY|10000", "OK|QUOTE|ACCOUNT|10001|EQUITY|10000"}) {
        f.apply(p);
        EXPECT_EQ(f.engine->day.value.start_equity, std::nullopt) << p;
        EXPECT_EQ(f.engine->account_state.value.baseline_equity, std::nullopt) << p;
    }
    // Equity 0: the day step runs, the account step does not.
    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|0");
    EXPECT_EQ(f.engine->day.value.start_equity, 0.0);
    EXPECT_EQ(f.engine->account_state.value.baseline_equity, std::nullopt);
}

TEST(Intake, MaximumLossAndWeeklyHaltFromASnapshot) {
    Intake f;
    auto limits = engine_risk_limits(*f.engine);
    limits.daily_loss_limit_pct = 0;
    limits.max_loss_pct = 10;
    limits.weekly_loss_limit_pct = 5;
    engine_set_risk_limits(*f.engine, limits);
    f.apply("OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|10000|MARGIN|100");
    f.apply("OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|9000.00");
    auto evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].message,
              "Maximum loss reached: equity 9000.00 is 10.0% below the baseline 10000.00. New orders are "
              "blocked until you acknowledge it under Risk limits.");
    EXPECT_EQ(evs[1].code, "WEEKLY_LOSS_LIMIT");
    EXPECT_EQ(evs[1].message,
              "Weekly loss limit reached: equity 9000.00 is 10.0% below the week's opening 10000.00. New "
              "orders are blocked until next week.");
    auto stored = [&] {
        auto db = f.engine->db.lock();
        return load_account_state(*db, "10001").value().value();
    }();
    EXPECT_TRUE(stored.max_loss_halted);
    EXPECT_TRUE(stored.weekly_halted);

    // A week later the weekly halt lifts with its notice; the maximum-loss halt stays.
    f.clock->advance_ms(7LL * 86'400'000);
    f.apply("OK|ACCOUNT|ACCOUNT|10001|EQUITY|9000.00");
    evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].message, "New week: the weekly loss halt is lifted.");
    EXPECT_FALSE(f.engine->account_state.value.weekly_halted);
    EXPECT_TRUE(f.engine->account_state.value.max_loss_halted);
}

TEST(Intake, PositionsViewReadsOnlyWholeUsableLists) {
    struct Case {
        const char* payload;
        bool view;
        bool complete;
    };
    const Case cases[] = {
        {"OK|POSITIONS|ACCOUNT|1|STATE|ALL|COUNT|1|REC|TICKET|5|TYPE|BUY", true, true},
        {"OK|POSITIONS|ACCOUNT|1|COUNT|+1|REC|TICKET|5|TYPE|BUY", true, true},
        {"OK|POSITIONS|ACCOUNT|1|COUNT|2|REC|TICKET|5|TYPE|BUY", true, false},
        {"OK|POSITIONS|ACCOUNT|1|REC|TICKET|5|TYPE|BUY", true, false},
        {"OK|POSITIONS|ACCOUNT|1|FILTER|EURUSD|COUNT|1|REC|TICKET|5", false, false},
        {"OK|POSITIONS|ACCOUNT|1|FILTER|ALL|COUNT|1|REC|TICKET|5", true, true},
        {"OK|POSITIONS|ACCOUNT|1|STATE|PENDING|COUNT|0", false, false},
        {"OK|POSITIONS|COUNT|0", false, false},
        {"ERR|X|ACCOUNT|1|COUNT|0", false, false},
        {"OK|ACCOUNT|ACCOUNT|1|COUNT|0", false, false},
        {"OK|SNAPSHOT|ACCOUNT|1|MARKET_COUNT|1|POSITIONS.COUNT|9|REC|TYPE|BUY|REC|TYPE|BUY_LIMIT", true, true},
        {"OK|SNAPSHOT|ACCOUNT|1|MARKET_COUNT|2|REC|TYPE|BUY|REC|TYPE|BUY_LIMIT", true, false},
        {"OK|SNAPSHOT|ACCOUNT|1|POSITIONS.COUNT|2|REC|TYPE|BUY|REC|TYPE|BUY_LIMIT", true, true},
    };
    for (const auto& c : cases) {
        auto r = reply_of(c.payload);
        auto v = positions_view(r);
        EXPECT_EQ(v.has_value(), c.view) << c.payload;
        if (v) {
            EXPECT_EQ(v->complete, c.complete) << c.payload;
        }
    }
}

TEST(Intake, PlacedOrderMissesPendingResetAndFill) {
    Intake f;
    f.insert_placed("a1", 77);
    f.insert_placed("b2", 78, "20002");  // another account's order is left alone

    // A snapshot without the ticket counts nothing; a complete full list counts a miss; a list
    // whose count disagrees counts nothing.
    f.apply("OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|1000|MARKET_COUNT|0");
    EXPECT_EQ(f.misses("a1"), 0);
    f.apply("OK|POSITIONS|ACCOUNT|10001|STATE|ALL|COUNT|0");
    EXPECT_EQ(f.misses("a1"), 1);
    EXPECT_EQ(f.misses("b2"), 0);
    f.apply("OK|POSITIONS|ACCOUNT|10001|STATE|ALL|COUNT|5");
    f.apply("OK|POSITIONS|ACCOUNT|10001|STATE|OPEN|COUNT|0");
    EXPECT_EQ(f.misses("a1"), 1);
    // Shown as a working order: back to 0, not filled.
    f.apply("OK|POSITIONS|ACCOUNT|10001|COUNT|1|REC|TICKET|+77|TYPE|BUY_LIMIT");
    EXPECT_EQ(f.misses("a1"), 0);
    EXPECT_EQ(f.row("a1")->state, "placed");
    f.drain();

    // A pre-trade quote gives the point: buy at 1.1 with 150 points has its stop at 1.0985.
    {
        std::lock_guard lk(f.engine->pretrade_quotes.mu);
        f.engine->pretrade_quotes.value["EURUSD"] = PreTradeQuote{true, 0.00001, false, 0, 1.1, 1.1002, 1};
    }
    const char* filled = "OK|POSITIONS|ACCOUNT|10001|COUNT|1|REC|TICKET| 77 |TYPE|BUY|LOTS| 0.4 |PRICE|1.10000|SL|0";
    f.apply(filled);
    auto row = f.row("a1");
    EXPECT_EQ(row->state, "done");
    EXPECT_EQ(row->filled_lots, 0.4);
    EXPECT_NEAR(row->remaining_lots.value(), 0.6, 1e-12);
    EXPECT_EQ(row->fill_state, "partial");
    auto checks = f.checks();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].ticket, 77);
    EXPECT_EQ(checks[0].side, "BUY");
    EXPECT_EQ(checks[0].source, "manual");
    EXPECT_EQ(checks[0].state, CheckState::Pending);
    EXPECT_NEAR(checks[0].sl_price.value(), 1.0985, 1e-12);
    // The same fill shown again settles nothing more: one event only.
    f.apply(filled);
    EXPECT_EQ(f.command_states(f.drain()), (std::vector<std::string>{"done"}));
    EXPECT_EQ(f.row("b2")->state, "placed");
}

TEST(Intake, FillAmountsAndTheStopOfTheFilledRow) {
    struct Case {
        const char* row;
        double filled;
        double remaining;
        const char* fill_state;
        bool check;
    };
    const Case cases[] = {
        {"|LOTS|2|SL|1.0850", 1.0, 0.0, "filled", false},
        {"|SL|abc", 1.0, 0.0, "filled", true},
        {"|LOTS|0|SL|-1", 1.0, 0.0, "filled", true},
    };
    for (const auto& c : cases) {
        Intake f;
        f.insert_placed("a1", 77, "");  // no account in the acknowledgement: any list may settle it
        f.apply(fmt::format("OK|POSITIONS|ACCOUNT|10001|REC|TICKET|77|TYPE|SELL{}", c.row));
        auto row = f.row("a1");
        EXPECT_EQ(row->filled_lots, c.filled) << c.row;
        EXPECT_EQ(row->remaining_lots, c.remaining) << c.row;
        EXPECT_EQ(row->fill_state, c.fill_state) << c.row;
        auto checks = f.checks();
        EXPECT_EQ(checks.size(), c.check ? 1u : 0u) << c.row;
        if (!checks.empty()) {
            EXPECT_FALSE(checks[0].sl_price) << "no point known";
        }
    }
    // An order that asked for no stop records no check.
    Intake f;
    f.insert_placed("a1", 77, "10001", "BUY|EURUSD|0.5|0|0|0|qz-x");
    f.apply("OK|POSITIONS|ACCOUNT|10001|REC|TICKET|77|TYPE|BUY");
    EXPECT_EQ(f.row("a1")->filled_lots, 0.5);
    EXPECT_TRUE(f.checks().empty());
}

TEST(Intake, HistorySettlesByPositionIdWhateverTheAccount) {
    Intake f;
    f.insert_placed("a1", 77, "10001");
    f.insert_placed("a2", 78, "10001", "BUY|EURUSD|1|150|0|0|qz-y", 2);
    f.apply("OK|HISTORY|ACCOUNT|99999|REC|POSITION_ID|5|LOTS|1|REC|POSITION_ID|77|LOTS|1|TICKET|9");
    EXPECT_EQ(f.row("a1")->state, "done");
    EXPECT_EQ(f.row("a1")->fill_state, "filled");
    EXPECT_EQ(f.row("a2")->state, "placed");
    EXPECT_TRUE(f.checks().empty());  // no stop check from history
    EXPECT_EQ(f.command_states(f.drain()), (std::vector<std::string>{"done"}));
}

TEST(Intake, ProtectionChecksFollowTheLists) {
    Intake f;
    auto save = [&](std::int64_t ticket, std::int64_t repair_tries, std::string source = "manual") {
        ProtectionCheck c;
        c.account = "10001";
        c.ticket = ticket;
        c.symbol = "EURUSD";
        c.side = "BUY";
        c.created_at = ticket;
        c.source = std::move(source);
        c.repair_tries = repair_tries;
        auto db = f.engine->db.lock();
        ASSERT_TRUE(save_protection_check(*db, c));
    };
    save(11, 0);
    save(12, 2, "Lead_Approved");
    save(13, 0);
    save(14, 0);
    const std::string list =
        "OK|POSITIONS|ACCOUNT|10001|COUNT|3|REC|TICKET|11|TYPE|BUY|SL|0|REC|TICKET|12|TYPE|BUY|SL| 1.05 "
        "|REC|TICKET|13|TYPE|BUY_LIMIT";
    // Look 1: 11 without stop (missing_sl 1), 12 back with a stop after repairs (deleted, notice),
    // 13 only as a working order and 14 absent (missing 1 each).
    f.apply(list);
    auto evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, "STOP_RESTORED");
    EXPECT_EQ(evs[0].message,
              "Ticket #12 BUY EURUSD has its stop loss at the broker again (set again by the app; you approved "
              "it from the Lead's idea).");
    auto c = f.checks();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].missing_sl, 1u);
    EXPECT_EQ(c[0].state, CheckState::Pending);
    EXPECT_EQ(c[1].missing, 1u);
    EXPECT_EQ(c[2].missing, 1u);

    // An incomplete list leaves absent ones alone; 11 becomes unprotected with one notice.
    f.apply("OK|POSITIONS|ACCOUNT|10001|COUNT|9|REC|TICKET|11|TYPE|BUY");
    evs = risk_events(f.drain());
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, "UNPROTECTED");
    EXPECT_EQ(evs[0].message.rfind("Ticket #11 BUY EURUSD has no stop loss at the broker", 0), 0u) << evs[0].message;
    c = f.checks();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].state, CheckState::Unprotected);
    EXPECT_EQ(c[1].missing, 1u);

    // Complete again: 11 counted silently, 13 and 14 absent a second time are dropped.
    f.apply("OK|POSITIONS|ACCOUNT|10001|COUNT|1|REC|TICKET|11|TYPE|BUY");
    EXPECT_TRUE(risk_events(f.drain()).empty());
    c = f.checks();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].missing_sl, 3u);
    // Back with a stop and no repairs: deleted silently.
    f.apply("OK|POSITIONS|ACCOUNT|10001|COUNT|1|REC|TICKET|11|TYPE|BUY|SL|1.01");
    EXPECT_TRUE(risk_events(f.drain()).empty());
    EXPECT_TRUE(f.checks().empty());
}

// Through the queue: an ACCOUNT command answered by the simulated terminal moves the day state
// before the caller gets its reply.
TEST(Intake, RepliesPassThroughTheIntakeBeforeTheCallerSeesThem) {
    Intake f;
    f.poll();
    auto fut = f.send_async(cmd::Account{}, "risk");
    f.poll_until_taken();
    auto r = fut.get();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(f.engine->day.value.start_equity, f.sim.equity());
    EXPECT_EQ(f.engine->account_state.value.baseline_equity, f.sim.equity());
}

TEST(Intake, AccountRepliesReachTheChallengeOfTheirAccount) {
    Intake f;
    risk::Challenge c;
    c.account = "10001";
    c.start_balance = 10000;
    f.engine->challenge.set(c);
    int told = 0;
    f.engine->challenge_listener.value = [&](const risk::Challenge&) { ++told; };
    f.apply("OK|ACCOUNT|ACCOUNT|20002|EQUITY|9000|BALANCE|9000");
    EXPECT_FALSE(f.engine->challenge.get()->state.equity) << "another account's figures";
    f.apply("OK|SNAPSHOT|ACCOUNT|10001|SYMBOL|EURUSD|EQUITY|10100|BALANCE|10000|REC|TYPE|BUY|REC|TYPE|SELL|REC|TYPE|BUY_LIMIT");
    auto held = f.engine->challenge.get();
    EXPECT_EQ(held->state.equity, 10100.0);
    EXPECT_EQ(held->state.positions, 2u);
    EXPECT_GE(told, 1);
}

TEST(Intake, OrdersInFlightThatTheBookShowsAreRemembered) {
    Intake f;
    const std::int64_t now = f.clock->now_ms();
    {
        auto db = f.engine->db.lock();
        for (const char* id : {"q1", "q2", "q3"})
            ASSERT_TRUE(db->run("INSERT INTO commands (id, source, wire, state, created_at) VALUES (?1, 'manual', "
                                "'BUY|EURUSD|0.1|0|0|0|c', 'dispatched', ?2)",
                                std::string(id), now));
    }
    f.insert_placed("p1", 88, "10001", "BUY|EURUSD|1|0|0|0|qz-p1", now);
    // q1 by its comment, p1 by its ticket (it fills too); q2's comment on a working order does not count.
    f.apply("OK|POSITIONS|ACCOUNT|10001|COUNT|3|REC|TICKET|5|TYPE|BUY|COMMENT|qz-q1|REC|TICKET|88|TYPE|SELL"
            "|REC|TICKET|6|TYPE|BUY_LIMIT|COMMENT|qz-q2");
    std::lock_guard lk(f.engine->seen_in_book.mu);
    EXPECT_EQ(f.engine->seen_in_book.value, (std::set<std::string, std::less<>>{"p1", "q1"}));
}

}  // namespace
}  // namespace corvane::engine
