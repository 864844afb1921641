#include "agents/strategy_page/page.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/strategy_page/page_fixture.hpp"
#include "agents/strategy_page/rule_records.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page {
namespace {

using testing::config_text;
using testing::LabSeeder;

constexpr std::int64_t kHoldFrom = 1'600'000'000;
constexpr std::int64_t kHoldTo = 1'600'360'000;

class StrategyPageTest : public records::testing::HistoryDbTest {
protected:
    template <class F>
    void seed(F&& fn) {
        auto g = shared_->lock();
        LabSeeder s(g.db());
        fn(s, g.db());
    }
    static std::int64_t ok(Result<std::int64_t> r) {
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : 0;
    }
    static void ok(Status s) { EXPECT_TRUE(s.has_value()) << s.error().message; }
};

TEST_F(StrategyPageTest, VersionEvidenceTiesRunsByEachLink) {
    std::int64_t rule = 0, v1 = 0, v2 = 0, v3 = 0, made_from = 0, base_run = 0, ref_run = 0, same_run = 0;
    std::int64_t wf_seen = 0, wf_open = 0, shadow_last = 0;
    seed([&](LabSeeder& s, sql::Db& db) {
        made_from = ok(s.backtest("made from", config_text("A", 1.5)));
        rule = ok(s.rule("Breakout", config_text("A", 1.5), made_from));
        v1 = ok(s.version(rule, "Breakout", config_text("A", 1.5), 10, "created"));
        v2 = ok(s.version(rule, "Breakout", config_text("A", 2.0), 20));
        v3 = ok(s.version(rule, "Breakout", config_text("A renamed", 2.0), 30));  // same behaviour as v2
        base_run = ok(s.backtest("baseline", config_text("other", 9)));
        ok(s.baseline(v2, base_run));
        auto gone = ok(s.backtest("gone", config_text("other", 9)));
        ok(s.baseline(v1, gone));
        ok(db.run("DELETE FROM backtests WHERE id = ?1", gone));
        auto ref = ok(s.strat_ref("rule", std::to_string(rule), std::to_string(v1), "v1"));
        auto bad_ref = ok(s.strat_ref("rule", std::to_string(rule), "v1-not-a-number", "v1"));
        ref_run = ok(s.backtest("saved as v1", config_text("other", 7), ref));
        ok(s.backtest("bad ref", config_text("other", 8), bad_ref));
        same_run = ok(s.backtest("same as v2", config_text("x", 2.0, "GBPUSD")));
        // Walk-forwards of v2's behaviour: the older one's holdout was looked at.
        wf_seen = ok(s.walk_forward("seen", LabSeeder::wf_spec(config_text("w", 2.0)), kHoldFrom, kHoldTo, LabSeeder::wf_result(0.2)));
        ok(s.holdout_view(wf_seen, kHoldFrom, kHoldTo, 5));
        wf_open = ok(s.walk_forward("open", LabSeeder::wf_spec(config_text("w", 2.0)), kHoldFrom, kHoldTo, LabSeeder::wf_result(0.2)));
        ok(s.walk_forward("no config", R"({"axes":[]})", std::nullopt, std::nullopt, LabSeeder::wf_result(0.1)));
        ok(s.walk_forward("not json", "[1]", std::nullopt, std::nullopt, LabSeeder::wf_result(0.1)));
        // v1: one walk-forward without a holdout.
        ok(s.walk_forward("v1 wf", LabSeeder::wf_spec(config_text("w", 1.5)), std::nullopt, std::nullopt, LabSeeder::wf_result(0.1)));
        ok(s.criteria(fmt::format("rule_version:{}", v2), R"({"min_trades":30})", R"({"seen":true})", 1709251200000));
        ok(s.criteria(fmt::format("rule_version:{}", v1), R"({"min_trades":30})", "{}", std::numeric_limits<std::int64_t>::max()));
        // v2: three shadows, the newest stopped with one trade; a portfolio one never counts.
        ok(s.shadow_run("rule_version", "s1", rule, v2, "H1", 0));
        ok(s.shadow_run("rule_version", "s2", rule, v2, "H1", 0));
        shadow_last = ok(s.shadow_run("rule_version", "s3", rule, v2, "H1", 0));
        ok(s.shadow_trade(shadow_last, 1, 0.5));
        ok(s.stop_shadow(shadow_last, 99));
        ok(s.shadow_run("portfolio", "p", std::nullopt, v1, "H1", 0));
        ok(s.lifecycle(fmt::format("rule_version:{}", v2), "Breakout", "shadow", std::nullopt, 1));
    });

    auto map = version_evidence(*shared_, {v3, 0, -5, v2, v1, v2, 9999});
    ASSERT_TRUE(map.has_value()) << map.error().message;
    ASSERT_EQ(map->size(), 3u);
    const auto& e1 = map->at(v1);
    EXPECT_EQ(e1.checks[0].detail, fmt::format("2 saved runs tied to this version (newest: run #{}).", ref_run));
    EXPECT_EQ(e1.checks[1].detail, "1 walk-forward saved (newest: walk-forward #5).");
    EXPECT_EQ(e1.checks[2].detail, "Frozen on .");
    EXPECT_EQ(e1.checks[3].detail, "None of its walk-forwards kept a final holdout back.");
    EXPECT_EQ(e1.checks[4].detail, "No shadow of this exact version yet.");
    EXPECT_EQ(e1.next->label, "Open the walk-forward");
    EXPECT_EQ(e1.version_label, "v1");
    EXPECT_EQ(e1.stage_label, "Not tracked");

    const auto& e2 = map->at(v2);
    // Baseline, and the run of the same behaviour; the rule's own run is the first version's only.
    EXPECT_EQ(e2.checks[0].detail, fmt::format("2 saved runs tied to this version (newest: run #{}).", same_run));
    EXPECT_EQ(e2.checks[1].detail, fmt::format("2 walk-forwards saved (newest: walk-forward #{}).", wf_open));
    EXPECT_EQ(e2.checks[2].detail, "Frozen on 2024-03-01 (a holdout of this market had already been seen then).");
    EXPECT_EQ(e2.checks[3].detail, fmt::format("The final holdout of walk-forward #{} was looked at.", wf_seen));
    EXPECT_EQ(e2.checks[4].detail, fmt::format("Shadow #{} was stopped with 1 closed trade so far (3 in all).", shadow_last));
    EXPECT_TRUE(e2.complete);
    EXPECT_EQ(e2.next->id, "promote");
    EXPECT_EQ(e2.stage_label, "Shadow");
    // v3 shares v2's behaviour: every run and walk-forward of it counts for both.
    EXPECT_EQ(map->at(v3).checks[0].detail, fmt::format("1 saved run tied to this version (newest: run #{}).", same_run));
    EXPECT_EQ(map->at(v3).checks[3].done, true);
    EXPECT_EQ(map->at(v3).checks[4].done, false);
    EXPECT_NE(evidence_map_json(*map).find(fmt::format(R"({{"{}":{{"version_id":{},"rule_id":)", v1, v1)), std::string::npos);

    auto latest = latest_rule_version_evidence(*shared_, rule);
    ASSERT_TRUE(latest.has_value() && latest->has_value());
    EXPECT_EQ((*latest)->version_id, v3);
    EXPECT_FALSE(latest_rule_version_evidence(*shared_, rule + 100)->has_value());

    {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().exec("DROP TABLE backtests").has_value());
    }
    auto failed = version_evidence(*shared_, {v1});
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("no such table: backtests"), std::string::npos);
}

TEST_F(StrategyPageTest, WalkForwardScanStopsAtTheNewest500) {
    std::int64_t rule = 0, v = 0;
    seed([&](LabSeeder& s, sql::Db&) {
        rule = ok(s.rule("Scan", config_text("A", 3.0), std::nullopt));
        v = ok(s.version(rule, "Scan", config_text("A", 3.0), 1));
        ok(s.walk_forward("oldest", LabSeeder::wf_spec(config_text("w", 3.0)), std::nullopt, std::nullopt, "{}"));
        for (int i = 0; i < 500; ++i)
            ok(s.walk_forward("other", LabSeeder::wf_spec(config_text("w", 4.0)), std::nullopt, std::nullopt, "{}"));
    });
    auto map = version_evidence(*shared_, {v});
    ASSERT_TRUE(map.has_value());
    EXPECT_FALSE(map->at(v).checks[1].done);
}

TEST_F(StrategyPageTest, AttributionTalliesPerVersion) {
    std::int64_t r9 = 0, r10a = 0, r10b = 0;
    seed([&](LabSeeder& s, sql::Db&) {
        ok(s.account(2, "USD"));
        ok(s.account(3, "EUR"));
        r9 = ok(s.strat_ref("rule", "5", "9", "v9"));
        r10a = ok(s.strat_ref("rule", "5", "10", "v10 old label"));
        r10b = ok(s.strat_ref("rule", "5", "10", "v10"));
        auto other = ok(s.strat_ref("rule", "6", "10", "other rule"));
        auto mixed_id = ok(s.strat_ref("rule", "5", "1a", "draft"));
        ok(s.closed_trade(1, 2, 5.0, 100, r10a, "captured"));
        ok(s.closed_trade(2, 2, -2.5, 200, r10b, "selected_after_entry"));
        ok(s.closed_trade(3, 2, 0.0, 300, r9, "recovered"));
        ok(s.closed_trade(4, 2, 9.0, 400, other));
        ok(s.closed_trade(5, 2, 9.0, 500, r9, "captured", "withdrawn"));
        ok(s.closed_trade(6, 2, 9.0, 600, r9));
        ok(s.identity_conflict(2, 6));
        ok(s.closed_trade(7, 2, 1.0, 50, mixed_id, "assigned_after_close"));
        ok(s.closed_trade(8, 2, 1.0, 50, std::nullopt));
    });
    auto a = attribute_closed_trades(*shared_, "rule", "5");
    ASSERT_TRUE(a.has_value()) << a.error().message;
    EXPECT_EQ(a->records, 4u);
    ASSERT_EQ(a->versions.size(), 3u);
    EXPECT_EQ(a->versions[0].version_id, "10");
    EXPECT_EQ(a->versions[1].version_id, "9");
    EXPECT_EQ(a->versions[2].version_id, "1a");
    const auto& v10 = a->versions[0];
    EXPECT_EQ(v10.version_label, "v10");  // the newest counted record's label
    EXPECT_EQ(v10.ref_ids, (std::vector<std::int64_t>{r10a, r10b}));
    EXPECT_EQ(v10.records, 2u);
    EXPECT_EQ(v10.wins, 1u);
    EXPECT_EQ(v10.losses, 1u);
    EXPECT_EQ(v10.captured, 1u);
    EXPECT_EQ(v10.later, 1u);
    EXPECT_EQ(v10.net, 2.5);
    EXPECT_EQ(a->versions[1].wins + a->versions[1].losses, 0u);
    EXPECT_EQ(a->versions[1].captured, 1u);
    EXPECT_EQ(a->currency, "USD");
    EXPECT_FALSE(a->mixed_note.has_value());
    ASSERT_EQ(a->recent.size(), 4u);
    EXPECT_EQ(a->recent[0].trade_id, 3);
    EXPECT_EQ(a->recent[0].how, "Recovered from the app's records");
    EXPECT_EQ(a->by_ref.at(r10a), 1u);
    EXPECT_EQ(a->notes.size(), 1u);

    EXPECT_TRUE(attribute_closed_trades(*shared_, "rule", "77")->notes.empty());
    auto unattributed = attribute_closed_trades(*shared_, "playbook", "5");
    EXPECT_EQ(unattributed->records, 0u);
    EXPECT_TRUE(unattributed->notes.empty());

    // A second currency nulls every money figure and gives the note.
    seed([&](LabSeeder& s, sql::Db&) { ok(s.closed_trade(20, 3, 4.0, 700, r9)); });
    a = attribute_closed_trades(*shared_, "rule", "5");
    EXPECT_EQ(a->currency, "");
    ASSERT_TRUE(a->mixed_note.has_value());
    EXPECT_TRUE(a->mixed_note->starts_with("Mixed currencies"));
    for (const auto& v : a->versions) EXPECT_FALSE(v.net.has_value());
    for (const auto& r : a->recent) EXPECT_FALSE(r.net.has_value());
    EXPECT_NE(strategy_attribution_json(*a).find(R"("net":null)"), std::string::npos);
}

TEST_F(StrategyPageTest, AttributionKeepsTheFiftyNewest) {
    seed([&](LabSeeder& s, sql::Db&) {
        ok(s.account(2, "USD"));
        auto ref = ok(s.strat_ref("system", "trend_desk", "3", "v3"));
        for (int i = 1; i <= 60; ++i) ok(s.closed_trade(i, 2, 1.0, i % 7, ref));
    });
    auto a = attribute_closed_trades(*shared_, "system", "trend_desk");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->records, 60u);
    ASSERT_EQ(a->recent.size(), 50u);
    EXPECT_EQ(a->recent[0].close_ms, 6);
    EXPECT_EQ(a->recent[0].trade_id, 55);
    EXPECT_EQ(a->recent[1].trade_id, 48);
}

TEST_F(StrategyPageTest, ReadersAndRecordCounts) {
    std::int64_t rule = 0, run_with_draft = 0;
    seed([&](LabSeeder& s, sql::Db& db) {
        rule = ok(s.rule("Counts", config_text("A", 1.5), std::nullopt));
        auto v = ok(s.version(rule, "Counts", config_text("A", 1.5), 1));
        ok(db.run("INSERT INTO rule_versions (rule_id, version, config, full_hash, behaviour_fp, name_at_creation, "
                  "created_ms, app_version, engine_note, origin, created_at_upgrade) VALUES (?1, 2, '{bad', 'h', 'fp', 'n', 1, "
                  "'', '', 'edited', 0)",
                  rule));
        ok(s.deployment(rule, v, "paper", "[]", 2, 5, 6, "created"));
        ok(s.deployment(rule, v, "live", "not json", 1, 5, std::nullopt, "mode"));
        auto d1 = ok(s.draft(3, R"({"name":"Described"})"));
        auto d2 = ok(s.draft(1, R"({"name":7})"));
        run_with_draft = ok(s.backtest("d", config_text("A", 1.5), std::nullopt, d1));
        ok(s.backtest("d2", "[1]", std::nullopt, d2));
        ok(s.backtest("nodraft", "not json", std::nullopt, 4242));
        ok(db.run("INSERT INTO paper_signals (created_at, symbol, side, sl_points, tp_points, entry_price, entry_bt, rule_id) "
                  "VALUES (1, 'EURUSD', 'BUY', 10, 20, 1.1, 1, ?1), (1, 'EURUSD', 'BUY', 10, 20, 1.1, 1, ?1)",
                  rule));
    });
    auto g = shared_->lock();
    auto versions = records::list_rule_versions(g.db(), rule);
    ASSERT_TRUE(versions.has_value());
    ASSERT_EQ(versions->size(), 2u);
    EXPECT_TRUE((*versions)[1].config.is_null());
    auto deployments = records::rule_deployment_history(g.db(), rule);
    ASSERT_EQ(deployments->size(), 2u);
    EXPECT_EQ((*deployments)[0].reason, "created");
    EXPECT_TRUE((*deployments)[0].enabled);
    EXPECT_TRUE((*deployments)[1].symbols.empty());
    EXPECT_EQ(*count_unversioned_paper_signals(g.db(), rule), 2);
    EXPECT_EQ(*count_unattributed_rule_proposals(g.db(), rule_model_label("Counts")), 0);
    EXPECT_EQ(**draft_of_run(g.db(), run_with_draft), (RunDraft{"Described", 1, 3}));
    EXPECT_EQ((*draft_of_run(g.db(), run_with_draft + 1))->name, "");
    EXPECT_FALSE(draft_of_run(g.db(), run_with_draft + 2)->has_value());
    auto fps = recent_run_fingerprints(g.db());
    ASSERT_EQ(fps->size(), 3u);
    EXPECT_FALSE((*fps)[0].behaviour_fp.has_value());
    EXPECT_FALSE((*fps)[1].behaviour_fp.has_value());
    EXPECT_EQ((*fps)[2].behaviour_fp, (*versions)[0].behaviour_fp);
    EXPECT_FALSE(lifecycle_summary(g.db(), "none")->has_value());

    RunTags tags;
    tag_run(tags, 4, "a", 2);
    tag_run(tags, 4, "a", 3);
    tag_run(tags, 4, "b", std::nullopt);
    EXPECT_EQ(tags[4].reasons, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tags[4].version_ids, (std::set<std::int64_t>{2, 3}));
}

TEST_F(StrategyPageTest, RulePageGathersEveryPart) {
    std::int64_t rule = 0, v1 = 0, v2 = 0, made_from = 0, base_run = 0, ref_run = 0, wf = 0;
    seed([&](LabSeeder& s, sql::Db&) {
        ok(s.account(2, "USD"));
        auto d = ok(s.draft(2, R"({"name":"Described idea"})"));
        made_from = ok(s.backtest("made from", config_text("A", 1.5), std::nullopt, d));
        rule = ok(s.rule("Page rule", config_text("A", 1.5), made_from));
        v1 = ok(s.version(rule, "Page rule", config_text("A", 1.5), 10, "created"));
        v2 = ok(s.version(rule, "Page rule", config_text("A", 2.0), 20));
        base_run = ok(s.backtest("baseline", config_text("B", 9)));
        ok(s.baseline(v2, base_run));
        auto ref = ok(s.strat_ref("rule", std::to_string(rule), std::to_string(v2), "v2"));
        auto bad = ok(s.strat_ref("rule", std::to_string(rule), "x", "v?"));
        ref_run = ok(s.backtest("saved", config_text("A", 2.0), ref));
        ok(s.backtest("bad ref", config_text("C", 8), bad));
        wf = ok(s.walk_forward("wf", LabSeeder::wf_spec(config_text("w", 2.0), {R"({"target":"exits.tp_r","values":[1]})",
                                                                                R"({"values":[2]})",
                                                                                R"({"target":"risk_pct","values":[1]})"}),
                               std::nullopt, std::nullopt, LabSeeder::wf_result(0.3)));
        auto sh = ok(s.shadow_run("rule_version", "Page shadow", rule, v2, "H1", 0));
        ok(s.lane(sh, "EURUSD", "{}", 1'700'000'000, 5));
        ok(s.shadow_run("rule_version", "Other rule", rule + 1, 999, "H1", 0));
        ok(s.deployment(rule, v2, "paper", R"(["EURUSD"])", 1, 5, std::nullopt, "version"));
        ok(s.lifecycle(fmt::format("rule_version:{}", v2), "Page rule", "limited_live", R"({"risk_pct":0.5,"max_open":2})", 3));
        auto r = ok(s.strat_ref("rule", std::to_string(rule), std::to_string(v2), "v2 live"));
        ok(s.closed_trade(1, 2, 3.0, 100, r));
    });
    auto page = rule_page(*shared_, rule);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    EXPECT_EQ(page->key, fmt::format("rule:{}", rule));
    EXPECT_EQ(page->name, "Page rule");
    EXPECT_FALSE(page->deleted_ms.has_value());
    ASSERT_EQ(page->versions.size(), 2u);
    const auto& newest = page->versions[0];
    EXPECT_EQ(newest.id, v2);
    EXPECT_TRUE(newest.current);
    EXPECT_FALSE(page->versions[1].current);
    ASSERT_EQ(newest.changes.size(), 1u);
    EXPECT_EQ(newest.changes[0].path, "exits.tp_r");
    EXPECT_TRUE(page->versions[1].changes.empty());
    EXPECT_EQ(newest.lifecycle->label, "Limited live");
    EXPECT_EQ(newest.shadows, 1u);
    EXPECT_EQ(newest.records, 1u);
    EXPECT_EQ(newest.experiments, 2u);  // baseline and saved-as-test; same behaviour too
    EXPECT_EQ(page->versions[1].experiments, 1u);
    EXPECT_EQ(page->gate.state, "capped");
    ASSERT_TRUE(page->described.has_value());
    EXPECT_EQ(page->described->name, "Described idea");
    ASSERT_EQ(page->experiments.size(), 3u);  // newest first: saved, baseline, made from
    EXPECT_EQ(page->experiments[0].run.id, ref_run);
    EXPECT_EQ(page->experiments[0].reasons,
              (std::vector<std::string>{"Saved as a test of v2 exactly",
                                        "Same behaviour as v2 (its settings match; the symbol, dates, costs and risk may "
                                        "differ)"}));
    EXPECT_EQ(page->experiments[1].reasons, (std::vector<std::string>{"The baseline of v2"}));
    EXPECT_EQ(page->experiments[2].reasons,
              (std::vector<std::string>{"The rule was made from this run",
                                        "Same behaviour as v1 (its settings match; the symbol, dates, costs and risk may "
                                        "differ)"}));
    EXPECT_EQ(page->experiments[2].version_ids, (std::vector<std::int64_t>{v1}));
    ASSERT_EQ(page->walk_forwards.size(), 1u);
    EXPECT_EQ(page->walk_forwards[0].saved.id, wf);
    EXPECT_EQ(page->walk_forwards[0].reason,
              "It started from version v2's settings; each window chose its own values of exits.tp_r and risk_pct.");
    ASSERT_EQ(page->shadows.size(), 1u);
    EXPECT_EQ(page->shadows[0].status, "running");
    EXPECT_EQ(page->attribution.records, 1u);
    EXPECT_EQ(page->notes.size(), 1u);
    EXPECT_TRUE(newest.evidence.has_value());

    const std::string json = rule_page_json(*page);
    const char* keys[] = {"\"key\"",   "\"rule_id\"",     "\"name\"",          "\"deleted_ms\"", "\"rule\"",
                          "\"versions\"", "\"deployment\"", "\"gate\"",          "\"described\"",  "\"experiments\"",
                          "\"walk_forwards\"", "\"shadows\"", "\"attribution\"", "\"notes\""};
    std::size_t at = 0;
    for (const char* k : keys) {
        auto next = json.find(k, at);
        ASSERT_NE(next, std::string::npos) << k;
        at = next;
    }
    auto top = parse_json(json);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->size(), 14u);
}

TEST_F(StrategyPageTest, DeletedRulesRulesWithoutVersionsAndErrors) {
    std::int64_t gone = 0, bare = 0, bare_run = 0;
    seed([&](LabSeeder& s, sql::Db& db) {
        gone = ok(s.rule("Gone", config_text("G", 1.5), std::nullopt));
        ok(s.version(gone, "Gone at first", config_text("G", 1.5), 1));
        ok(db.run("DELETE FROM rules WHERE id = ?1", gone));
        ok(s.deleted_rule(gone, "Gone", 77));
        ok(s.deleted_rule(4242, "Only deleted", 78));
        bare_run = ok(s.backtest("source", config_text("B", 1.5)));
        bare = ok(s.rule("Bare", config_text("B", 1.5), bare_run));
    });
    auto deleted = rule_page(*shared_, gone);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
    EXPECT_FALSE(deleted->rule.has_value());
    EXPECT_EQ(deleted->deleted_ms, 77);
    EXPECT_EQ(deleted->name, "Gone");
    EXPECT_FALSE(deleted->described.has_value());
    EXPECT_EQ(deleted->notes.size(), 2u);

    EXPECT_EQ(rule_page(*shared_, 4242).error().message, "That rule isn't in your records.");
    EXPECT_EQ(rule_page(*shared_, 999).error().message, "That rule isn't in your records.");

    auto no_versions = rule_page(*shared_, bare);
    ASSERT_TRUE(no_versions.has_value());
    EXPECT_TRUE(no_versions->versions.empty());
    EXPECT_EQ(no_versions->gate.state, "untracked");
    ASSERT_EQ(no_versions->experiments.size(), 1u);
    EXPECT_EQ(no_versions->experiments[0].reasons, (std::vector<std::string>{"The rule was made from this run"}));
    EXPECT_TRUE(no_versions->experiments[0].version_ids.empty());

    // The rule's own read failing ends the page with the database's text, not "isn't in your records".
    {
        auto g = shared_->lock();
        ASSERT_TRUE(g.db().exec("ALTER TABLE rules RENAME TO rules_moved").has_value());
    }
    auto failed = rule_page(*shared_, bare);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "no such table: rules");
}

}  // namespace
}  // namespace corvane::strategy_page
