#include "agents/records/baselines.hpp"

#include <fstream>
#include <sstream>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/records/app_version.hpp"
#include "agents/records/rule_versions.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::records {
namespace {

namespace bm = backtest_model;

std::string result_fixture(const std::string& name) {
    std::ifstream f(std::string(CORVANE_TESTDATA_DIR) + "/agents/backtest_model/testdata/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RuleBaselinesTest : public testing::HistoryDbTest {
protected:
    // A saved run holding the result text; its id.
    std::int64_t save_run(const std::string& result, const std::string& name = "run") {
        auto g = shared().lock();
        auto r = g->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) "
                        "VALUES (5, ?1, 'EURUSD', 'H1', '{}', '{}', ?2)",
                        name, result);
        EXPECT_TRUE(r.has_value());
        return g->last_insert_rowid();
    }
    RuleDeployOutcome deploy(RuleDeployInput in) {
        auto g = shared().lock();
        auto r = deploy_rule_version(g.db(), in);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return r ? *r : RuleDeployOutcome{};
    }
    static RuleDeployInput rule(std::string config, std::int64_t at, std::string origin = "created") {
        RuleDeployInput in;
        in.rule_id = 1;
        in.name = "trend";
        in.config = std::move(config);
        in.symbols = {"EURUSD"};
        in.mode = "paper";
        in.enabled = true;
        in.at_ms = at;
        in.origin = std::move(origin);
        return in;
    }
};

TEST_F(RuleBaselinesTest, VersionsAreNumberedAndStamped) {
    EXPECT_EQ(app_version(), "");
    auto g = shared().lock();
    const std::string not_json = "{not json";
    auto first = insert_rule_version(g.db(), 7, "r", not_json, 100, "upgrade");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    set_app_version("0.5.76");
    set_app_version("9.9.9");  // the first registration stays
    ASSERT_TRUE(insert_rule_version(g.db(), 7, "r", R"({"threshold":1})", 200, "Upgrade").has_value());
    ASSERT_TRUE(insert_rule_version(g.db(), 8, "s", R"( { "threshold" : 1.0 } )", 300, "created").has_value());
    auto v1 = *rule_version_by_id(g.db(), *first);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->version, 1);
    EXPECT_TRUE(v1->config.is_null());
    EXPECT_EQ(v1->full_hash, sha256_hex(not_json));
    EXPECT_EQ(v1->behaviour_fp, bm::behaviour_fingerprint(Json(nullptr)));
    EXPECT_EQ(v1->app_version, "");
    EXPECT_EQ(v1->engine_note, "rule desk on closed bars; agents 0.1.0; history.db v85");
    EXPECT_TRUE(v1->created_at_upgrade);
    auto v2 = **latest_rule_version(g.db(), 7);
    EXPECT_EQ(v2.version, 2);
    EXPECT_FALSE(v2.created_at_upgrade);
    EXPECT_EQ(v2.app_version, "0.5.76");
    auto other = **latest_rule_version(g.db(), 8);
    EXPECT_EQ(other.version, 1);
    EXPECT_NE(other.full_hash, v2.full_hash);
    EXPECT_EQ(other.behaviour_fp, v2.behaviour_fp);
}

TEST_F(RuleBaselinesTest, DeployRecordsVersionsAndSegmentsWithTheirReasons) {
    const std::string base = R"({"name":"trend","signals":[{"id":"rsi","params":{"period":14}}]})";
    auto first = deploy(rule(base, 1000));
    EXPECT_TRUE(first.version_created && first.deployed);
    EXPECT_EQ(text("SELECT origin || '/' || version FROM rule_versions"), "created/1");
    EXPECT_EQ(text("SELECT reason FROM rule_deployments WHERE to_ms IS NULL"), "created");

    auto again = deploy(rule(base, 2000));
    EXPECT_EQ(again.version_id, first.version_id);
    EXPECT_FALSE(again.version_created || again.deployed);

    // Another name, other costs and risk: the same behaviour.
    auto renamed = deploy(rule(R"({"name":"x","risk_pct":2,"costs":{"spread_points":3},"signals":[{"id":"rsi","params":{"period":14.0}}]})", 3000));
    EXPECT_FALSE(renamed.version_created || renamed.deployed);

    auto live = rule(R"({"signals":[{"id":"rsi","params":{"period":21}}]})", 4000);
    live.mode = "live";
    auto edited = deploy(live);
    EXPECT_TRUE(edited.version_created && edited.deployed);
    EXPECT_EQ(text("SELECT origin || '/' || version FROM rule_versions ORDER BY id DESC LIMIT 1"), "edited/2");
    EXPECT_EQ(text("SELECT reason FROM rule_deployments WHERE to_ms IS NULL"), "version,mode");
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_deployments WHERE to_ms = 4000"), 1);

    auto many = live;
    many.at_ms = 5000;
    many.symbols = {" eurusd ", "EURUSD", "", "gbpusd"};
    for (int i = 0; i < 35; ++i) many.symbols.push_back("s" + std::to_string(i));
    many.account = 9;
    auto syms = deploy(many);
    EXPECT_TRUE(syms.deployed && !syms.version_created);
    EXPECT_EQ(text("SELECT reason FROM rule_deployments WHERE to_ms IS NULL"), "symbols,account");
    auto list = json_parse_string_list(text("SELECT symbols FROM rule_deployments WHERE to_ms IS NULL"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 30u);
    EXPECT_EQ((*list)[0], "EURUSD");
    EXPECT_EQ((*list)[1], "GBPUSD");
    EXPECT_EQ((*list)[29], "S27");

    // No account given: never an "account" reason.
    many.account.reset();
    many.at_ms = 6000;
    EXPECT_FALSE(deploy(many).deployed);

    // Versions but no open segment: "version".
    run("UPDATE rule_deployments SET to_ms = 6500 WHERE to_ms IS NULL");
    many.at_ms = 7000;
    EXPECT_TRUE(deploy(many).deployed);
    EXPECT_EQ(text("SELECT reason FROM rule_deployments WHERE to_ms IS NULL"), "version");
}

TEST_F(RuleBaselinesTest, AFailedDeployLeavesNothingBehind) {
    deploy(rule("{}", 1000));
    // The new segment's insert fails after the open one was closed.
    run("CREATE TRIGGER refuse_segment BEFORE INSERT ON rule_deployments BEGIN SELECT RAISE(ABORT, 'no'); END");
    auto in = rule("{}", 2000);
    in.mode = "live";
    {
        auto g = shared().lock();
        auto r = deploy_rule_version(g.db(), in);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, "no");
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_deployments WHERE to_ms IS NULL"), 1);
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_deployments"), 1);
}

TEST_F(RuleBaselinesTest, LinkSnapshotsTheRunAndLoadJudgesItAgain) {
    const std::string result = result_fixture("result_current.json");
    auto v = deploy(rule(R"({"symbol":"EURUSD","signals":[{"id":"ema_cross","params":{"fast":12,"slow":26}}]})", 1000));
    const std::int64_t run_id = save_run(result, "Trend run");
    std::optional<BaselineView> view;
    for (std::int64_t at : {2000, 3000}) {
        auto g = shared().lock();
        auto r = link_rule_baseline(g.db(), v.version_id, run_id, at, "chosen", std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        view = *r;
    }
    ASSERT_TRUE(view);
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_version_baselines"), 1);
    EXPECT_EQ(num("SELECT linked_ms FROM rule_version_baselines"), 3000);
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_baseline_log WHERE action = 'link'"), 2);
    EXPECT_EQ(text("SELECT detail FROM rule_baseline_log ORDER BY id DESC LIMIT 1"), "chosen: insufficient");
    EXPECT_TRUE(view->run_exists);
    EXPECT_EQ(view->snapshot.run_name, "Trend run");
    EXPECT_EQ(view->snapshot.symbol, "EURUSD");
    EXPECT_EQ(view->snapshot.trades, 2u);
    EXPECT_EQ(view->snapshot.realized_dd_r, 1.05);
    EXPECT_EQ(view->snapshot.trust->grade, "A");
    EXPECT_EQ(view->snapshot.trades_per_month, 12.5);
    EXPECT_EQ(view->compat.state, "insufficient");
    EXPECT_EQ(view->compat_at_link.state, "insufficient");
    EXPECT_TRUE(view->compat.differing.empty());
    // The stored snapshot reads back as written.
    const std::string stored = text("SELECT snapshot FROM rule_version_baselines");
    auto back = snapshot_from_json(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(snapshot_to_json(*back), stored);

    // The run deleted: unavailable, the kept snapshot judged.
    run("UPDATE rule_version_baselines SET run_deleted_ms = 4000");
    {
        auto g = shared().lock();
        auto gone = **load_rule_baseline(g.db(), v.version_id, std::nullopt);
        EXPECT_FALSE(gone.run_exists);
        EXPECT_EQ(gone.compat.state, "unavailable");
        EXPECT_EQ(gone.compat.snapshot_state, "insufficient");
        EXPECT_EQ(gone.compat.reasons.at(0),
                  "The original run (#" + std::to_string(run_id) + ") was deleted; what it measured is kept below.");
        EXPECT_FALSE(gone.repeatable);
        EXPECT_TRUE(gone.reproducibility.starts_with("This test can't be repeated from here"));
        // A version with no baseline row.
        EXPECT_FALSE(*load_rule_baseline(g.db(), v.version_id + 100, std::nullopt));
    }
    // A baseline whose version vanished, and an unreadable snapshot and verdict.
    run("PRAGMA foreign_keys = OFF");
    run("INSERT INTO rule_version_baselines VALUES (999, " + std::to_string(run_id) +
        ", 1, 'chosen', '{\"trades\":\"x\"}', '{\"state\":\"a\",\"state\":\"b\"}', NULL)");
    auto g = shared().lock();
    auto vanished = **load_rule_baseline(g.db(), 999, std::nullopt);
    EXPECT_EQ(vanished.compat.state, "unavailable");
    EXPECT_EQ(vanished.compat.reasons, std::vector<std::string>{"The version no longer exists."});
    EXPECT_EQ(vanished.snapshot.trades, 0u);
    EXPECT_EQ(vanished.snapshot.costs.spread_points, 15.0);
    EXPECT_EQ(vanished.compat_at_link.state, "");
}

TEST_F(RuleBaselinesTest, LinkingNothingWritesNothing) {
    auto v = deploy(rule("{}", 1000));
    const std::int64_t bad = save_run(result_fixture("result_unreadable.json"));
    auto g = shared().lock();
    for (auto [version, run] : {std::pair<std::int64_t, std::int64_t>{v.version_id, bad}, {v.version_id, 12345}, {777, bad}}) {
        auto r = link_rule_baseline(g.db(), version, run, 5, "chosen", std::nullopt);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(*r);
    }
    EXPECT_EQ(*g->query_int("SELECT COUNT(*) FROM rule_version_baselines"), 0);
    EXPECT_EQ(*g->query_int("SELECT COUNT(*) FROM rule_baseline_log"), 0);
}

TEST_F(RuleBaselinesTest, DrawdownInR) {
    auto trades = [](std::vector<double> rs) {
        std::vector<bm::Trade> out;
        for (double r : rs) {
            bm::Trade t;
            t.r = r;
            out.push_back(t);
        }
        return out;
    };
    EXPECT_EQ(realized_dd_r(trades({2, -1, -1.5, 1})), 2.5);
    EXPECT_EQ(realized_dd_r(trades({})), 0.0);
    EXPECT_EQ(realized_dd_r(trades({-0.333, -0.333})), 0.67);
}

}  // namespace
}  // namespace corvane::records

namespace corvane::records {
namespace {

class RuleBackfillTest : public testing::HistoryDbTest {};

TEST_F(RuleBackfillTest, AnOlderDatabaseWithRulesUpgrades) {
    open_at(47);
    const std::string good = result_fixture("result_current.json");
    const std::string bad = result_fixture("result_unreadable.json");
    const std::string configs[] = {R"({"name":"a","signals":[{"id":"rsi"}]})", R"({"timeframe":"h4"})", "not json", "{}",
                                   "{}"};
    {
        auto g = shared().lock();
        for (const auto& r : {good, bad})
            ASSERT_TRUE(g->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) "
                               "VALUES (5, 'run', 'EURUSD', 'H1', '{}', '{}', ?1)",
                               r)
                            .has_value());
        const char* symbols[] = {R"(["eurusd","GBPUSD"])", "EURUSD", "[]", "[]", "[]"};
        const std::optional<std::int64_t> runs[] = {std::nullopt, std::nullopt, std::nullopt, 1, 2};
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(g->run("INSERT INTO rules (created_at, name, config, symbols, enabled, mode, backtest_id) "
                               "VALUES (1, ?1, ?2, ?3, 1, 'paper', ?4)",
                               "rule" + std::to_string(i), configs[i], symbols[i], runs[i])
                            .has_value());
        UpgradeHooks hooks = default_upgrade_hooks();
        hooks.now_ms = [] { return std::int64_t{1700000000000}; };
        auto r = migrate_history_db(g.db(), 47, hooks);
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*g->user_version(), 85);
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_versions WHERE origin = 'upgrade' AND created_at_upgrade = 1 "
                  "AND created_ms = 1700000000000"),
              5);
    for (int i = 0; i < 5; ++i) {
        const std::string where = " FROM rule_versions WHERE rule_id = " + std::to_string(i + 1);
        EXPECT_EQ(text("SELECT full_hash" + where), sha256_hex(configs[i]));
        auto parsed = parse_json(configs[i]);
        EXPECT_EQ(text("SELECT behaviour_fp" + where), bm::behaviour_fingerprint(parsed ? *parsed : Json(nullptr)));
    }
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_deployments WHERE to_ms IS NULL AND reason = 'upgrade'"), 5);
    EXPECT_EQ(text("SELECT symbols FROM rule_deployments WHERE rule_id = 1"), R"(["EURUSD","GBPUSD"])");
    EXPECT_EQ(text("SELECT symbols FROM rule_deployments WHERE rule_id = 2"), "[]");
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_version_baselines"), 1);
    EXPECT_EQ(num("SELECT backtest_id FROM rule_version_baselines WHERE version_id = "
                  "(SELECT id FROM rule_versions WHERE rule_id = 4)"),
              1);
    EXPECT_EQ(text("SELECT origin FROM rule_version_baselines"), "upgrade");
    EXPECT_EQ(text("SELECT detail FROM rule_baseline_log"), "upgrade: incompatible");
    EXPECT_EQ(num("SELECT COUNT(*) FROM rule_baseline_log"), 1);
}

}  // namespace
}  // namespace corvane::records
