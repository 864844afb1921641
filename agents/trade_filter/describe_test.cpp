#include "agents/trade_filter/describe.hpp"

#include <gtest/gtest.h>

#include "agents/journal/lookups.hpp"
#include "agents/records/test_db.hpp"
#include "agents/trade_filter/day_set.hpp"
#include "core/time/time.hpp"

namespace corvane::trade_filter {
namespace {

class FilterWords : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO journal_tags (id, kind, name) VALUES (901, 'setup', 'Flag'), (903, 'mistake', 'Late');
INSERT INTO playbooks (id, created_ms, updated_ms) VALUES (1, 1, 1), (3, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES (10, 1, 1, 'Breakout', 1),
  (11, 1, 2, 'Breakout II', 2);
INSERT INTO playbook_rules (id, version_id, grp, position, text, required) VALUES (100, 11, 'entry', 0, 'Wait', 1);
INSERT INTO journal_trade_playbooks (trade_id, version_id, assigned_ms) VALUES (1, 11, 1), (2, 10, 1);
INSERT INTO journal_categories (id, scope, name, multi, position, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 1, 0, 1, 1), (2, 'day', 'Market', 1, 1, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 1, 1), (11, 1, 'B', 1, 1, 1, 1), (20, 2, 'Trend', 0, 0, 1, 1);
)sql");
    }
    std::vector<std::string> words(std::string_view json) {
        auto f = read_trade_filter(json);
        EXPECT_TRUE(f) << json;
        return describe_trade_filter(shared(), *f);
    }
};

TEST_F(FilterWords, OnePhrasePerConditionWithNamesAndFallbacks) {
    using V = std::vector<std::string>;
    struct Case {
        std::string filter;
        V phrases;
    };
    const Case cases[] = {
        {"{}", {}},
        {R"({"period":"7d","date_field":"open"})", {"opened in the last 7 days"}},
        {R"({"period":"1m"})", {"closed in the last 1 month"}},
        {R"({"period":"12m"})", {"closed in the last 12 months"}},
        {R"({"period":"ytd","date_field":"open"})", {"opened this year"}},
        {R"({"period":"custom","from":"2026-01-01"})", {"closed 2026-01-01 to "}},
        {R"({"symbols":["eurusd","GBPUSD"],"side":"SELL","origins":["manual","import","odd"]})",
         {"EURUSD or GBPUSD", "sells", "placed by: By hand in MetaTrader or Imported from a statement or odd"}},
        {R"({"outcomes":["win","breakeven"]})", {"wins or breakeven"}},
        {R"({"setups":{"ids":[901,77],"mode":"all","exclude":true},"mistakes":{"ids":[903]},"include_suggested":true})",
         {"setup not all of: Flag, tag #77", "mistake any of: Late", "suggested tags count"}},
        {R"({"include_suggested":true})", {}},
        {R"({"moods":["none","calm"],"plan_none":true})", {"mood: none recorded or calm", "plan score no score"}},
        {R"({"plan_max":3,"plan_none":true,"journal":"not_journaled"})", {"plan score 1-3 or no score", "not journaled"}},
        {R"({"playbooks":[1,2],"versions":[10,99],"no_playbook":true})",
         {"playbook: Breakout II or playbook #2 or Breakout v1 or version #99 or no playbook"}},
        {R"({"playbooks":[3]})", {"playbook: playbook #3"}},
        {R"({"compliance":["not_scorable","compliant"],"review":["complete","unreviewed"]})",
         {"not scorable or compliant", "checklist fully reviewed or not reviewed"}},
        {R"({"sessions":["London","Asia"],"approach_not_recorded":true})",
         {"London or Asia session (opened, UTC)", "approach not recorded"}},
        {R"({"strategies":["plan:12","rule:x"],"strategy_versions":[5],"strategy_kinds":["system","plan","rule"],"attribution":["identity_check","captured"]})",
         {"strategy: plan #12 or rule:x", "exact version: version #5", "strategy kind: code desk or trade plan or rule",
          "approach: identity check or Selected before entry"}},
        {R"({"net_min":20.0,"net_max":-50})", {"net from 20 to -50"}},
        {R"({"net_max":12.5,"r_min":1,"r_unknown":true})", {"net at most 12.5", "R at least 1 or R unknown"}},
        {R"({"r_unknown":true})", {"R unknown"}},
        {R"({"categories":[{"category_id":1,"values":[10,11,5],"mode":"all","missing":true,"exclude":true},{"category_id":2,"values":[20]},{"category_id":7},{"category_id":8,"values":[1]}]})",
         {"Grade (trade category): not (A and B (archived) and value #5, or Not set)",
          "Market (day category, by the day the trade closed): Trend", "category #7 (no longer exists): no values left (matches no trades)",
          "category #8 (no longer exists): value #1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.filter), c.phrases) << c.filter;
}

TEST_F(FilterWords, PlaybookLookupsAndTags) {
    auto p = journal::get_playbook(shared(), 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->current.id, 11);
    EXPECT_EQ(p->current.rules.size(), 1u);
    EXPECT_EQ(p->current.trades, 1);
    ASSERT_EQ(p->versions.size(), 2u);
    EXPECT_EQ(p->versions[0].version, 2u);
    EXPECT_EQ(p->trades, 2u);
    EXPECT_FALSE(journal::get_playbook(shared(), 3));  // no version
    EXPECT_FALSE(journal::find_playbook_version(shared(), 99));
    JsonWriter w;
    trading_day::write_playbook_version(w, *journal::find_playbook_version(shared(), 11));
    EXPECT_EQ(w.str(),
              R"({"id":11,"playbook_id":1,"version":2,"name":"Breakout II","description":"","rationale":"",)"
              R"("market_context":"","created_ms":2,"rules":[{"id":100,"group":"entry","position":0,"text":"Wait",)"
              R"("required":true}],"trades":1,"day_plans":0,"radar_setups":0,"practice_sessions":0,"strategy_refs":0})");
    run("UPDATE journal_tags SET archived = 1 WHERE id = 903");
    auto tags = journal::list_journal_tags(shared(), false);
    EXPECT_TRUE(std::none_of(tags.begin(), tags.end(), [](const auto& t) { return t.id == 903; }));
    EXPECT_TRUE(tags.front().builtin);
    EXPECT_EQ(journal::list_journal_tags(shared(), true).size(), tags.size() + 1);
    EXPECT_EQ(journal::format_amount_with_unit(12.5, "pips"), "12.50 pips");
    EXPECT_EQ(journal::format_amount_with_unit(1, "R"), "1.00 R");
    EXPECT_EQ(journal::format_amount_with_unit(12.5, ""), "12.50");
}

TEST_F(FilterWords, TradingDaySetListsClosedAndCarriedTrades) {
    const std::int64_t day = days_from_civil(2026, 3, 2) * 86'400'000;
    const std::int64_t hour = 3'600'000;
    run(fmt::format(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES (2, 'MT5', 'S', '20', 'bridge', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 2, 'k', 1, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {0}, {1}, '', 1, 'active'),
  (2, 2, 'k', 2, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {2}, {3}, '', 1, 'active'),
  (3, 2, 'k', 3, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {4}, {0}, '', 1, 'active'),
  (4, 1, 'k', 4, 'EURUSD', 'BUY', 1, 1, 1, 0, 1, 0, 0, {2}, {1}, '', 1, 'active');
)sql",
                    day + hour, day + 2 * hour, day + 20 * hour, day + 24 * hour, day - 30 * hour));
    trading_day::TradingDayRecord record{"2026-03-02", 7200, day + 86'400'000};
    auto set = trades_for_filter(shared(), 2, "", record);
    ASSERT_TRUE(set) << set.error().message;
    std::vector<std::int64_t> closed, carried;
    for (const auto& t : set->closed) closed.push_back(t.id);
    for (const auto& t : set->carried) carried.push_back(t.id);
    EXPECT_EQ(closed, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(carried, std::vector<std::int64_t>{2});
    EXPECT_TRUE(set->reviews.contains(1));
    EXPECT_TRUE(set->reviews.contains(2));  // a carried trade's playbook record joins the closed run's
    EXPECT_TRUE(set->extra.empty());
}

}  // namespace
}  // namespace corvane::trade_filter
