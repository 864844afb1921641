#include "agents/imports/conflicts.hpp"

#include "agents/imports/apply.hpp"
#include "agents/imports/test_support.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

constexpr std::int64_t kId = 4503599627370496;
constexpr std::int64_t kNow = 1'800'000'000'000;

TEST(ConflictValues, ConversionsAndComparisons) {
    EXPECT_EQ(parse_json_or_text("1.5"), Json(1.5));
    EXPECT_EQ(parse_json_or_text("abc"), Json("abc"));
    EXPECT_EQ(parse_json_or_text("\"EURUSD\""), Json("EURUSD"));
    EXPECT_EQ(json_to_sql_value(Json(nullptr)), DbValue(nullptr));
    EXPECT_EQ(json_to_sql_value(Json(true)), DbValue(std::int64_t{1}));
    EXPECT_EQ(json_to_sql_value(Json(7)), DbValue(std::int64_t{7}));
    EXPECT_EQ(json_to_sql_value(Json(std::uint64_t{18446744073709551615ULL})), DbValue(18446744073709551615.0));
    EXPECT_EQ(json_to_sql_value(Json(2.5)), DbValue(2.5));
    EXPECT_EQ(json_to_sql_value(Json("x")), DbValue(std::string("x")));
    EXPECT_EQ(json_to_sql_value(Json::parse(R"(["USD","note"])")), DbValue(std::string(R"(["USD","note"])")));
    EXPECT_TRUE(sql_values_equal(std::int64_t{3}, std::int64_t{3}));
    EXPECT_FALSE(sql_values_equal(std::int64_t{3}, 3.0));
    EXPECT_FALSE(sql_values_equal(nullptr, std::string("")));
    EXPECT_TRUE(sql_values_equal(Blob{{1, 2}}, Blob{{1, 2}}));
    EXPECT_TRUE(stored_value_unchanged(10.0, std::int64_t{10}));
    EXPECT_TRUE(stored_value_unchanged(10.0, 10.0 + 1e-10));
    EXPECT_FALSE(stored_value_unchanged(10.0, 10.01));
    EXPECT_FALSE(stored_value_unchanged(std::string("10"), 10.0));
    EXPECT_EQ(change_field_label("open_ms"), "Open time");
    EXPECT_EQ(import_field_label("deal_id"), "deal_id");
    EXPECT_EQ(import_column(ImportTable::ClosedTrades, "account_id"), nullptr);
    EXPECT_EQ(import_column(ImportTable::CashFlows, "profit"), nullptr);
}

class Conflicts : public ImportDb {
protected:
    void SetUp() override {
        ImportDb::SetUp();
        account(7, "MT5", "Example-Demo", "5012345");
        trade(kId, 7, 100, "mt5_close", ", currency", ", ''");
        trade(kId + 1, 7, 101, "mt5_close", ", currency", ", 'USD'");
        trade(kId + 9, 7, 999, "mt5_close", ", currency, deal_id", ", 'USD', 66");  // holds deal 66
        run("INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES "
            "(1, 1, 7, 'old', 'x', 'p')");
        run("INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms) VALUES "
            "(7, 1, 900, 'credit', 50, " + std::to_string(kT0 - 3'600'000) + ")");
        auto s = mt5_statement();
        s.trades = {st_trade(100), st_trade(101)};
        s.trades[0].open_price = 1.15;
        s.trades[0].profit = 12;
        s.trades[0].position_id = 55;
        s.trades[0].deal_id = 56;
        s.trades[1].profit = 13;
        s.trades[1].position_id = 65;
        s.trades[1].deal_id = 66;
        s.cash_flows = {cash(900, "credit", 60)};
        auto g = shared().lock();
        auto p = build_import_plan(g.db(), s, ImportMapping{}, source());
        ASSERT_TRUE(p.has_value());
        auto r = apply_import(g.db(), s, ImportMapping{}, source(), p->token, kNow);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        batch_ = r->batch_id;
    }
    std::vector<ImportConflict> list(std::optional<std::int64_t> batch = std::nullopt, bool all = false) {
        return list_import_conflicts(shared(), batch, all);
    }
    Result<ImportConflict> decide(std::int64_t id, bool statement, std::int64_t now = kNow + 5) {
        auto g = shared().lock();
        return decide_import_conflict(g.db(), id, statement, now);
    }
    std::int64_t conflict_id(std::int64_t trade_id, std::string_view field) {
        return num(fmt::format("SELECT id FROM import_conflicts WHERE trade_id = {} AND field = '{}'", trade_id, field));
    }
    std::int64_t batch_ = 0;
};

TEST_F(Conflicts, ListingLabelsValuesAndUndoneBatches) {
    const auto all = list();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].field, "open_price");
    EXPECT_EQ(all[0].label, "Open price");
    EXPECT_EQ(all[0].existing, Json(1.1));
    EXPECT_EQ(all[0].incoming, Json(1.15));
    EXPECT_EQ(all[0].file_name, "statement.htm");
    EXPECT_EQ(all[0].ext_id, 100);
    EXPECT_EQ(all[3].symbol, "credit");  // a balance operation lists its kind and time
    EXPECT_EQ(all[3].close_ms, kT0 - 3'600'000);
    EXPECT_TRUE(import_conflict_json(all[3]).starts_with(
        R"({"id":4,"batch_id":2,"file_name":"statement.htm","trade_id":null,"cash_flow_id":1,"ext_id":900,)"
        R"("symbol":"credit",)"))
        << import_conflict_json(all[3]);
    // A stored value that is not JSON reads as a string.
    run("UPDATE import_conflicts SET existing = 'abc' WHERE id = 4");
    EXPECT_EQ(list()[3].existing, Json("abc"));
    EXPECT_TRUE(list(1).empty());
    ASSERT_TRUE(decide(all[3].id, false).has_value());
    EXPECT_EQ(list(batch_).size(), 3u);
    EXPECT_EQ(list(batch_, true).size(), 4u);
    run("UPDATE import_batches SET undone_ms = 9 WHERE id = " + std::to_string(batch_));
    EXPECT_TRUE(list(std::nullopt, true).empty());
    // A failed read is an empty list.
    run("DROP TABLE import_conflicts");
    EXPECT_TRUE(list().empty());
}

TEST_F(Conflicts, DecidingForTheStatementFillsWhatWaited) {
    const auto open_price = conflict_id(kId, "open_price");
    const auto profit = conflict_id(kId, "profit");
    auto first = decide(open_price, true);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->resolution, "statement");
    EXPECT_EQ(first->resolved_ms, kNow + 5);
    EXPECT_EQ(num("SELECT position_id IS NULL FROM closed_trades WHERE id = " + std::to_string(kId)), 1);
    auto second = decide(profit, true);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(text("SELECT open_price || '|' || profit || '|' || position_id || '|' || deal_id || '|' || currency FROM "
                   "closed_trades WHERE id = " + std::to_string(kId)),
              "1.15|12.0|55|56|USD");
    EXPECT_EQ(num("SELECT COUNT(*) FROM import_changes WHERE kind = 'resolve'"), 2);
    EXPECT_EQ(text("SELECT group_concat(field || '=' || before || '>' || after, ' ') FROM import_changes WHERE kind = "
                   "'enrich' AND trade_id = " + std::to_string(kId)),
              "position_id=null>55 deal_id=null>56 currency=null>\"USD\"");
    // Deciding again is refused.
    auto again = decide(profit, true);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "this conflict was already decided");
    EXPECT_EQ(decide(12345, true).error().message, "no such conflict");
}

TEST_F(Conflicts, ADealAnotherTradeHoldsIsNeverFilled) {
    ASSERT_TRUE(decide(conflict_id(kId + 1, "profit"), true).has_value());
    EXPECT_EQ(text("SELECT position_id || '|' || IFNULL(deal_id, 'none') FROM closed_trades WHERE id = " +
                   std::to_string(kId + 1)),
              "65|none");
}

TEST_F(Conflicts, KeepFillsNothingAndChangedValuesAreRefused) {
    ASSERT_TRUE(decide(conflict_id(kId, "open_price"), true).has_value());
    ASSERT_TRUE(decide(conflict_id(kId, "profit"), false).has_value());
    EXPECT_EQ(num("SELECT position_id IS NULL FROM closed_trades WHERE id = " + std::to_string(kId)), 1);
    EXPECT_EQ(num("SELECT profit FROM closed_trades WHERE id = " + std::to_string(kId)), 10);

    // The trader edited the field since: refused, nothing written.
    run("UPDATE closed_trades SET profit = 14 WHERE id = " + std::to_string(kId + 1));
    auto r = decide(conflict_id(kId + 1, "profit"), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "the journal's value changed since this conflict was recorded, so it wasn't overwritten; import the "
              "statement again to compare");
    EXPECT_EQ(num("SELECT resolved_ms IS NULL FROM import_conflicts WHERE id = " +
                  std::to_string(conflict_id(kId + 1, "profit"))),
              1);
    // Keeping the journal's value always works.
    EXPECT_TRUE(decide(conflict_id(kId + 1, "profit"), false).has_value());

    // A stored field outside the closed list is refused, never spliced into SQL.
    for (std::string field : {"account_id", "deal_id", "profit; DROP TABLE closed_trades"}) {
        run(fmt::format("INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming) VALUES ({}, {}, "
                        "'{}', '1', '2')",
                        batch_, kId, field));
        auto refused = decide(num("SELECT MAX(id) FROM import_conflicts"), true);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "that field can't be changed by an import") << field;
    }
    // A balance operation's amount may be decided.
    auto cash_conflict = num("SELECT id FROM import_conflicts WHERE cash_flow_id IS NOT NULL");
    ASSERT_TRUE(decide(cash_conflict, true).has_value());
    EXPECT_EQ(num("SELECT amount FROM account_cash_flows WHERE ext_id = 900"), 60);
}

}  // namespace
}  // namespace corvane::imports
