#include "agents/journal/adherence.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

using A = AnswerState;
using S = AdherenceStatus;

TEST(Adherence, SummaryCountsPercentagesAndStatus) {
    struct Case {
        std::vector<std::pair<bool, A>> rules;
        AdherenceSummary want;
    };
    const Case cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0, std::nullopt, std::nullopt, S::NotScorable}},
        // 4 rules (2 required), no answers.
        {{{true, A::Unreviewed}, {true, A::Unreviewed}, {false, A::Unreviewed}, {false, A::Unreviewed}},
         {4, 0, 0, 0, 4, 0, 2, std::nullopt, 0.0, S::Incomplete}},
        // Required followed, one optional missed.
        {{{true, A::Followed}, {true, A::Followed}, {false, A::Missed}}, {3, 2, 1, 0, 0, 0, 0, 66.7, 100.0, S::Compliant}},
        // One required missed decides, also over an unreviewed required rule.
        {{{true, A::Missed}, {true, A::Unreviewed}, {true, A::Followed}},
         {3, 1, 1, 0, 1, 1, 1, 50.0, 66.7, S::Noncompliant}},
        {{{true, A::Followed}, {false, A::Missed}, {false, A::Missed}}, {3, 1, 2, 0, 0, 0, 0, 33.3, 100.0, S::Compliant}},
        // Optional rules never decide; required na is neutral.
        {{{false, A::Followed}, {false, A::Missed}}, {2, 1, 1, 0, 0, 0, 0, 50.0, 100.0, S::NotScorable}},
        {{{true, A::NotApplicable}, {true, A::NotApplicable}}, {2, 0, 0, 2, 0, 0, 0, std::nullopt, 100.0, S::NotScorable}},
        // 3 of 8 answered.
        {{{true, A::Followed}, {false, A::Missed}, {false, A::NotApplicable}, {false, A::Unreviewed},
          {false, A::Unreviewed}, {false, A::Unreviewed}, {false, A::Unreviewed}, {false, A::Unreviewed}},
         {8, 1, 1, 1, 5, 0, 0, 50.0, 37.5, S::Compliant}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(summarize_adherence(cases[i].rules), cases[i].want) << i;
    EXPECT_EQ(answer_state("followed"), A::Followed);
    EXPECT_EQ(answer_state("Followed"), A::Unreviewed);
    EXPECT_EQ(answer_state("skipped"), A::Unreviewed);
}

class PlaybookLinks : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        // Playbook 1 (versions 1 and 2, 4 rules in v1), playbook 2 archived with an empty version.
        run(R"sql(
INSERT INTO playbooks (id, archived, created_ms, updated_ms) VALUES (1, 0, 1, 1), (2, 1, 1, 1);
INSERT INTO playbook_versions (id, playbook_id, version, name, created_ms) VALUES
  (10, 1, 1, 'Breakout v1', 1), (11, 1, 2, 'Breakout v2', 1), (20, 2, 1, 'Empty', 1);
INSERT INTO playbook_rules (id, version_id, grp, position, text, required) VALUES
  (101, 10, 'entry', 1, 'Wait for close', 1), (100, 10, 'entry', 0, 'Trend up', 1),
  (102, 10, 'risk', 2, 'Size 1%', 0), (103, 10, 'exit', 3, 'Trail', 0), (110, 11, 'entry', 0, 'New rule', 1);
INSERT INTO journal_trade_playbooks (trade_id, account, version_id, assigned_ms, reviewed_ms) VALUES
  (1, 'A', 10, 5, 6), (2, '', 11, 5, NULL), (3, '', 20, 5, NULL), (-4, '', 10, 5, NULL);
INSERT INTO journal_rule_answers (trade_id, rule_id, state, note, updated_ms) VALUES
  (1, 100, 'followed', 'good', 1), (1, 101, 'maybe', '', 1), (1, 102, 'missed', '', 1), (1, 110, 'missed', '', 1),
  (-4, 100, 'missed', '', 1);
)sql");
    }
};

TEST_F(PlaybookLinks, LoadsLinksWithRulesAnswersAndSummaries) {
    EXPECT_TRUE(load_trade_playbook_links(shared(), {}).empty());
    EXPECT_TRUE(load_trade_playbook_links(shared(), {99}).empty());
    auto links = load_trade_playbook_links(shared(), {3, 1, 2, 99, -4});
    ASSERT_EQ(links.size(), 4u);
    const auto& one = links.at(1);
    EXPECT_EQ(one.account, "A");
    EXPECT_EQ(one.version, 1u);
    EXPECT_EQ(one.latest_version, 2u);
    EXPECT_EQ(one.reviewed_ms, 6);
    ASSERT_EQ(one.rules.size(), 4u);  // the answer to a rule of another version is left out
    EXPECT_EQ(one.rules[0].id, 100);
    EXPECT_EQ(one.rules[0].note, "good");
    EXPECT_EQ(one.rules[1].state, "maybe");  // kept as stored, counted unreviewed
    EXPECT_EQ(one.rules[3].state, "unreviewed");
    EXPECT_EQ(one.adherence.status, S::Incomplete);
    EXPECT_EQ(one.adherence.unreviewed, 2u);
    EXPECT_EQ(links.at(2).latest_version, 2u);
    EXPECT_EQ(links.at(2).version, 2u);
    const auto& empty = links.at(3);
    EXPECT_TRUE(empty.playbook_archived);
    EXPECT_TRUE(empty.rules.empty());
    EXPECT_EQ(empty.adherence, AdherenceSummary{});
    EXPECT_EQ(links.at(-4).adherence.status, S::Noncompliant);

    JsonWriter w;
    write_trade_playbook_link(w, empty);
    EXPECT_EQ(w.str(),
              R"({"trade_id":3,"account":"","playbook_id":2,"playbook_archived":true,"version_id":20,"version":1,)"
              R"("name":"Empty","latest_version":1,"assigned_ms":5,"reviewed_ms":null,"rules":[],"adherence":{"total":0,)"
              R"("followed":0,"missed":0,"na":0,"unreviewed":0,"required_missed":0,"required_unreviewed":0,)"
              R"("adherence_pct":null,"coverage_pct":null,"status":"not_scorable"}})");
}

TEST_F(PlaybookLinks, ChunksOf500AndAFailingChunkDropsOnlyItsTrades) {
    std::vector<std::int64_t> ids;
    for (int i = 1000; i < 2001; ++i) ids.push_back(i);
    ids.push_back(1);
    EXPECT_EQ(load_trade_playbook_links(shared(), ids).size(), 1u);  // three chunks: 500, 500, 2
    // A rule text that is not text fails the version's rule read: the whole chunk holding trade 2 is
    // left out, the other chunk still reads.
    run("UPDATE playbook_rules SET text = X'00' WHERE id = 110");
    std::vector<std::int64_t> two_chunks;
    two_chunks.push_back(2);
    for (int i = 0; i < 499; ++i) two_chunks.push_back(5000 + i);
    two_chunks.push_back(1);
    auto links = load_trade_playbook_links(shared(), two_chunks);
    EXPECT_EQ(links.size(), 1u);
    EXPECT_TRUE(links.contains(1));
}

}  // namespace
}  // namespace corvane::journal
