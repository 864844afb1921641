#include "agents/playbooks/playbooks.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::playbooks {
namespace {

using records::testing::HistoryDbTest;

class PlaybooksTest : public HistoryDbTest {
protected:
    // "position|group|required|text" of one version's rules.
    std::vector<std::string> rule_rows(std::int64_t version_id) {
        std::vector<std::string> out;
        auto g = shared().lock();
        auto st = g->prepare("SELECT position || '|' || grp || '|' || required || '|' || text FROM playbook_rules WHERE "
                             "version_id = ?1 ORDER BY position");
        EXPECT_TRUE(st);
        st->bind(1, version_id);
        while (*st->step()) out.push_back(st->text(0));
        return out;
    }
};

constexpr std::string_view kDescription =
    "An example to show how a playbook can be organised: edit it, duplicate it or archive it. It is not a "
    "recommendation and says nothing about results.";

struct Expected {
    std::string slug, name, rationale, context;
    std::vector<std::string> rules;
};

const std::vector<Expected> kExpected = {
    {"london-breakout",
     "London breakout",
     "The trade I am looking for: price leaves the quiet Asian-session range once London opens, and I want to be in "
     "early with a stop on the other side of the range.",
     "EURUSD, GBPUSD. The London open (session times come from your broker clock). A clear Asian-session range to "
     "break.",
     {"0|entry|1|A candle closed outside the Asian-session range after the London open",
      "1|entry|1|No high-impact release for either currency within 30 minutes (Calendar)",
      "2|entry|0|Entered close to the range edge, not after a long run (no chasing)",
      "3|risk|1|Stop set before entry: beyond the other side of the range or a fixed ATR multiple",
      "4|risk|1|Risk within my risk-per-trade setting",
      "5|management|0|The stop only moved in my favour (my trade rule preset, or by hand as planned)",
      "6|exit|1|Closed at the target, the stop, or the end of the London session, as planned",
      "7|review|0|Saved a screenshot of the range and the entry"}},
    {"pullback-in-trend",
     "Pullback in trend",
     "Join an existing trend after a pause instead of chasing it: the higher timeframe sets the direction, the pullback "
     "gives a nearer stop.",
     "Any watchlist symbol trending on a higher timeframe (e.g. H4 trend, H1 entry). Not flat or choppy markets.",
     {"0|entry|1|The higher-timeframe trend agrees with the trade's direction",
      "1|entry|1|Price pulled back to a level I named beforehand (moving average, prior high or low)",
      "2|entry|0|A sign the pullback was ending before entry (e.g. a rejection candle)",
      "3|risk|1|Stop beyond the pullback's swing point",
      "4|risk|1|Size from the stop distance, within my risk-per-trade setting",
      "5|management|1|Did not add to a losing position", "6|exit|1|Closed if the higher-timeframe trend broke",
      "7|exit|0|Target at the prior trend high or low, or a planned R multiple",
      "8|review|0|Noted the trend reading and the level used"}},
    {"range-fade",
     "Range fade",
     "When price moves sideways between clear levels, sell near the top and buy near the bottom, and step aside when the "
     "range breaks.",
     "Pairs moving sideways between clear support and resistance, often in quieter hours (e.g. the Asian session). Not "
     "around high-impact news.",
     {"0|entry|1|Range edges marked before the trade, each touched at least twice",
      "1|entry|1|Entered near an edge, trading back into the range",
      "2|entry|1|No high-impact release due during the expected hold (Calendar)",
      "3|risk|1|Stop just outside the range edge", "4|risk|1|Risk within my risk-per-trade setting",
      "5|management|0|Breakeven or a partial close only as planned",
      "6|exit|1|Closed on a candle closing outside the range",
      "7|exit|0|Target the middle or the far edge of the range", "8|review|0|Recorded whether the range held or broke"}},
};

TEST_F(PlaybooksTest, FirstListSeedsTheExamplesOnce) {
    auto list = list_playbooks(shared(), false, 5000);
    ASSERT_EQ(list.size(), 3u);
    const std::uint32_t required[] = {5, 6, 6};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& s = list[i];
        const auto& e = kExpected[i];
        EXPECT_EQ(s.name, e.name);
        EXPECT_EQ(s.example, e.slug);
        EXPECT_EQ(s.description, kDescription);
        EXPECT_EQ(s.version, 1);
        EXPECT_EQ(s.rules, e.rules.size());
        EXPECT_EQ(s.required, required[i]);
        EXPECT_EQ(s.trades, 0u);
        EXPECT_EQ(s.updated_ms, 5000);
        EXPECT_FALSE(s.archived);
        EXPECT_EQ(text("SELECT rationale || '#' || market_context || '#' || created_ms FROM playbook_versions WHERE id = " +
                       std::to_string(s.version_id)),
                  e.rationale + "#" + e.context + "#5000");
        EXPECT_EQ(rule_rows(s.version_id), e.rules) << e.slug;
    }
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'playbook_examples_seeded'"), "5000");

    // Later lists write nothing, even after the trader archived or removed an example.
    run("UPDATE playbooks SET archived = 1 WHERE example = 'range-fade'");
    auto again = list_playbooks(shared(), false, 9000);
    EXPECT_EQ(num("SELECT COUNT(*) FROM playbooks"), 3);
    ASSERT_EQ(again.size(), 2u);
    auto with_archived = list_playbooks(shared(), true, 9000);
    ASSERT_EQ(with_archived.size(), 3u);
    EXPECT_EQ(with_archived[2].name, "Range fade");
    EXPECT_TRUE(with_archived[2].archived);
}

TEST_F(PlaybooksTest, FailedSeedingLeavesNoMarkAndIsTriedAgain) {
    run("CREATE TEMP TRIGGER no_rules BEFORE INSERT ON playbook_rules WHEN NEW.text LIKE 'Range edges%' BEGIN SELECT "
        "RAISE(ABORT, 'disk full'); END");
    EXPECT_TRUE(list_playbooks(shared(), false, 5000).empty());
    EXPECT_EQ(num("SELECT COUNT(*) FROM app_kv WHERE k = 'playbook_examples_seeded'"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM playbooks"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM playbook_rules"), 0);
    run("DROP TRIGGER no_rules");
    EXPECT_EQ(list_playbooks(shared(), false, 6000).size(), 3u);
    EXPECT_EQ(text("SELECT v FROM app_kv WHERE k = 'playbook_examples_seeded'"), "6000");
}

TEST_F(PlaybooksTest, OrderCountsAndInserts) {
    run("INSERT INTO app_kv (k, v) VALUES ('playbook_examples_seeded', '1')");
    auto add = [&](const std::string& name, std::vector<PlaybookRuleInput> rules) {
        auto g = shared().lock();
        auto id = insert_playbook(g.db(), PlaybookInput{name, "d", "r", "m", std::move(rules)}, "", 100);
        EXPECT_TRUE(id) << id.error().message;
        return *id;
    };
    const auto beta = add("Beta", {{"entry", "a", true}});
    const auto alpha = add("alpha", {{"entry", "a", true}, {"risk", "b", false}});
    const auto gamma = add("gamma", {});
    {
        // A second version of alpha, renamed: the list shows the latest version's name and rules.
        auto g = shared().lock();
        auto v2 = insert_playbook_version(g.db(), alpha, 2, PlaybookInput{"Zeta", "new", "", "", {{"exit", "c", true}}},
                                          200);
        ASSERT_TRUE(v2);
    }
    // Trades linked to version 1 of alpha count for the playbook.
    run("INSERT INTO journal_trade_playbooks (trade_id, account, version_id, assigned_ms) SELECT 1, '', id, 1 FROM "
        "playbook_versions WHERE playbook_id = " +
        std::to_string(alpha) + " AND version = 1");
    run("INSERT INTO journal_trade_playbooks (trade_id, account, version_id, assigned_ms) SELECT 2, '', id, 1 FROM "
        "playbook_versions WHERE playbook_id = " +
        std::to_string(alpha) + " AND version = 2");
    auto list = list_playbooks(shared(), false, 300);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, beta);
    EXPECT_EQ(list[1].id, gamma);
    EXPECT_EQ(list[2].id, alpha);
    EXPECT_EQ(list[2].name, "Zeta");
    EXPECT_EQ(list[2].description, "new");
    EXPECT_EQ(list[2].version, 2);
    EXPECT_EQ(list[2].rules, 1u);
    EXPECT_EQ(list[2].trades, 2u);
    EXPECT_EQ(list[1].rules, 0u);
    EXPECT_EQ(playbook_list_json({list[0]}),
              "[{\"id\":" + std::to_string(beta) +
                  ",\"name\":\"Beta\",\"description\":\"d\",\"archived\":false,\"example\":\"\",\"version\":1,"
                  "\"version_id\":" +
                  std::to_string(list[0].version_id) +
                  ",\"rules\":1,\"required\":1,\"trades\":0,\"updated_ms\":100}]");

    // A rule list whose second insert fails keeps the first and answers the error.
    const auto empty_version = list[1].version_id;
    run("INSERT INTO playbook_rules (version_id, grp, position, text) VALUES (" + std::to_string(empty_version) +
        ", 'entry', 1, 'taken')");
    auto g = shared().lock();
    auto clash = insert_playbook_rules(g.db(), empty_version, {{"entry", "first", true}, {"entry", "second", true}});
    ASSERT_FALSE(clash);
    EXPECT_NE(clash.error().message.find("UNIQUE"), std::string::npos);
    EXPECT_EQ(*g->query_text("SELECT group_concat(position || text, ',') FROM (SELECT position, text FROM playbook_rules WHERE version_id = ?1 ORDER BY position)",
                             empty_version),
              "0first,1taken");
}

TEST(PlaybookGroups, NumbersReadAsGroups) {
    EXPECT_EQ(rule_group_name(0), "entry");
    EXPECT_EQ(rule_group_name(2), "management");
    EXPECT_EQ(rule_group_name(4), "review");
    EXPECT_EQ(rule_group_name(5), "review");
    EXPECT_EQ(rule_group_name(-1), "review");
}

}  // namespace
}  // namespace corvane::playbooks
