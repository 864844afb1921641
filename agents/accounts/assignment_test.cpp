#include "agents/accounts/assignment.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::accounts {
namespace {

using records::testing::HistoryDbTest;

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kMar2 = 1772409600000;  // 2026-03-02 00:00 (broker clock)

class AssignDb : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES "
            "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1), (6, 'MT4', 'S', '60', 'Six', 'bridge', 2), "
            "(7, '', 'S', '70', '', 'import', 3)");
    }
    void legacy(std::int64_t ticket, std::int64_t close_ms, double profit = 1) {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, open_ms, close_ms, seen_ms) VALUES ({0}, 1, 'legacy', {0}, 'EURUSD', "
                        "'BUY', 1, 1, 1, {2}, 0, {1}, 0)",
                        ticket, close_ms, profit));
    }
    void evidence(std::int64_t trade, std::int64_t account, int match, std::string_view detail = "") {
        run(fmt::format("INSERT INTO legacy_evidence (trade_id, account_id, fields_match, detail, seen_ms) VALUES ({}, "
                        "{}, {}, '{}', 0)",
                        trade, account, match, detail));
    }
    void day(std::string_view d, std::string_view login, std::int64_t account = 1) {
        run(fmt::format("INSERT INTO trading_days (account_id, legacy_login, day, created_ms, updated_ms) VALUES ({}, "
                        "'{}', '{}', 0, 0)",
                        account, login, d));
    }
    Result<AssignmentPlan> plan(std::int64_t account, AssignmentMode mode) {
        auto g = shared().lock();
        return plan_assignment(g.db(), account, mode);
    }
    std::string q(const std::string& sql) {
        auto g = shared().lock();
        auto r = g->query_text(sql);
        return r && *r ? **r : std::string("<none>");
    }
};

TEST(AssignmentMode, Reader) {
    EXPECT_EQ(read_assignment_mode_value(Json("confirmed")), AssignmentMode::Confirmed);
    EXPECT_EQ(read_assignment_mode_value(Json::parse(R"({"remaining":null})")), AssignmentMode::Remaining);
    EXPECT_EQ(read_assignment_mode_value(Json("Confirmed")).error().message,
              "unknown variant `Confirmed`, expected `confirmed` or `remaining`");
    EXPECT_EQ(read_assignment_mode_value(Json(3)).error().message, "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(read_assignment_mode_value(Json::parse("{}")).error().message,
              "invalid value: map, expected map with a single key");
    EXPECT_FALSE(read_assignment_mode_value(Json::parse(R"({"remaining":1})")).has_value());
}

TEST_F(AssignDb, RefusalsInOrder) {
    run("UPDATE trading_accounts SET archived_ms = 1 WHERE id = 6");
    for (auto [id, want] : std::vector<std::pair<std::int64_t, std::string>>{
             {404, "no such trading account"},
             {1, "choose the account these trades belong to"},
             {6, "that account is archived: restore it first"},
             {7, "that account's platform isn't known, so its tickets can't be matched"}}) {
        auto p = plan(id, AssignmentMode::Remaining);
        ASSERT_FALSE(p.has_value()) << id;
        EXPECT_EQ(p.error().message, want);
    }
    auto nothing = apply_assignment(shared(), 5, AssignmentMode::Confirmed, 9);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().message, "there is nothing to assign");
}

TEST_F(AssignDb, PlanTradesDaysAndLiveRows) {
    legacy(101, kMar2 + 1000, 0.1);      // target evidence, matching
    legacy(102, kMar2 + 2000, 0.025);    // no evidence
    legacy(103, kMar2 + kDay);           // another account reported it with the same details
    legacy(104, kMar2 + kDay + 1);       // another account's different trade under that ticket: no hold
    legacy(105, kMar2 + 2 * kDay);       // target reports it differently
    evidence(101, 5, 1);
    evidence(103, 6, 1);
    evidence(104, 6, 0, "different trade: symbol EURUSD vs GBPUSD");
    evidence(105, 5, 0, "conflict: net 1.00 recorded, 2.00 reported");
    day("2026-03-02", "");     // both its trades move
    day("2026-03-03", "");     // one of two moves
    day("2026-03-04", "");     // its trade stays
    day("2026-03-05", "50");   // no trades, the target's login
    day("2026-03-06", "");     // no trades, no login
    day("2026-03-07", "50");
    day("2026-03-07", "51");   // saved under two logins
    run("INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES (101, 1, 1, 0, 1)");
    run("INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, result, "
        "ticket, account_id) VALUES (0, 'open', 'X', 'BUY', 'h', 'r', 0, 'executed', 'ticket #102 filled', 0, 1)");

    auto confirmed = plan(5, AssignmentMode::Confirmed);
    ASSERT_TRUE(confirmed.has_value()) << confirmed.error().message;
    EXPECT_EQ(confirmed->trade_ids, (std::vector<std::int64_t>{101}));
    ASSERT_EQ(confirmed->skipped.size(), 1u);  // 105 only: trades without the target's evidence aren't listed
    EXPECT_EQ(confirmed->skipped[0].reason,
              "this account's MetaTrader reports ticket #105 differently (conflict: net 1.00 recorded, 2.00 reported)");

    auto remaining = plan(5, AssignmentMode::Remaining);
    ASSERT_TRUE(remaining.has_value());
    EXPECT_EQ(remaining->trade_ids, (std::vector<std::int64_t>{101, 102, 104}));
    EXPECT_EQ(remaining->net, 1.13);  // 0.1 + 0.025 + 1 = 1.125, halves away from zero
    EXPECT_EQ(remaining->skipped[0].reason, "Six's MetaTrader reported this trade");
    EXPECT_EQ(remaining->days_move, (std::vector<std::string>{"2026-03-02", "2026-03-05"}));
    ASSERT_EQ(remaining->days_stay.size(), 5u);
    EXPECT_EQ(remaining->days_stay[0].reason, "other earlier trades of that day stay unassigned");
    EXPECT_EQ(remaining->days_stay[1].reason, "its trades aren't part of this assignment");
    EXPECT_EQ(remaining->days_stay[2].reason, "no trades that day to tell which account it was");
    EXPECT_EQ(remaining->days_stay[3].reason, "that day was saved under more than one login");
    EXPECT_EQ(remaining->live_rows, 2);
    JsonTextWriter w(false, NumberForm::Stored);
    write_assignment_plan(w, *remaining);
    EXPECT_EQ(w.text().rfind(
                  R"({"account_id":5,"label":"Five","mode":"remaining","ext_kind":"mt5_close","trades":3,"net":1.13,)", 0),
              0u);
}

TEST_F(AssignDb, ApplyAndMoveBack) {
    legacy(201, kMar2);
    legacy(202, kMar2 + 10);
    day("2026-03-02", "");
    run("INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, account_id) VALUES (201, 0, "
        "'X', 'BUY', 1, 1, 0, 1)");
    auto applied = apply_assignment(shared(), 5, AssignmentMode::Remaining, 77);
    ASSERT_TRUE(applied.has_value()) << applied.error().message;
    EXPECT_EQ(applied->trades, 2);
    EXPECT_EQ(applied->days, 1);
    EXPECT_EQ(applied->live_rows, 1);
    EXPECT_EQ(applied->label, "Five");
    EXPECT_EQ(q("SELECT group_concat(account_id || ':' || ext_kind || ':' || ext_id, ' ') FROM closed_trades"),
              "5:mt5_close:201 5:mt5_close:202");
    EXPECT_EQ(q("SELECT account_id FROM trading_days"), "5");

    // One trade changed since (another ticket kind): it stays and is named.
    run("UPDATE closed_trades SET ext_kind = 'mt4_ticket' WHERE id = 202");
    auto back = revert_assignment(shared(), applied->id, 88);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->trades, 1);
    EXPECT_EQ(back->days, 1);
    EXPECT_EQ(back->live_rows, 1);
    EXPECT_EQ(back->kept, (std::vector<std::string>{"trade 202 was changed since and stays where it is"}));
    EXPECT_EQ(q("SELECT account_id || ':' || ext_kind FROM closed_trades WHERE id = 201"), "1:legacy");
    EXPECT_EQ(q("SELECT reverted_ms || '|' || note FROM account_mappings"),
              "88|trade 202 was changed since and stays where it is");
    EXPECT_EQ(q("SELECT account_id FROM trade_fills"), "1");
    auto twice = revert_assignment(shared(), applied->id, 99);
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message, "this assignment was already moved back");
    EXPECT_EQ(revert_assignment(shared(), 404, 99).error().message, "no such assignment");

    // A stored table name outside the closed list is passed over.
    auto again = apply_assignment(shared(), 5, AssignmentMode::Remaining, 100);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    run(fmt::format("INSERT INTO account_mapping_items (mapping_id, tbl, row_id, prev_account_id) VALUES ({}, "
                    "'sqlite_master', 1, 1)",
                    again->id));
    EXPECT_TRUE(revert_assignment(shared(), again->id, 101).has_value());

    ASSERT_TRUE(dismiss_legacy_mapping(shared(), true).has_value());
    EXPECT_EQ(q("SELECT v FROM app_kv WHERE k = 'legacy_mapping_dismissed'"), "1");
}

}  // namespace
}  // namespace corvane::accounts
