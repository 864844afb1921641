// corvane-dev lab's strategy page subcommands on a folder seeded by `lab seed --strategy`.
#include <filesystem>
#include <string>
#include <vector>

#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class DevLabStrategy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dev_lab_strategy_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        auto seeded = run({"lab", "seed", "--strategy", "--data-dir", dir_.string()});
        ASSERT_EQ(seeded.status, 0) << seeded.err;
        ids_ = json::parse(seeded.out);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    static json lab(std::vector<std::string> args) {
        args.insert(args.begin(), "lab");
        args.push_back("--data-dir");
        args.push_back(dir_.string());
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? json::parse(r.out) : json();
    }
    static inline fs::path dir_;
    static inline json ids_;
};

TEST_F(DevLabStrategy, GateAnswersEveryStateAndCapShape) {
    const std::string tail =
        " in its deployment lifecycle: new entries are stopped. Closing and stop changes still work. Promote it on "
        "Shadow & deployment to trade it.";
    struct Case {
        std::string key;
        json gate;
        std::string note_state;
    };
    std::vector<Case> cases = {
        {"demo:none", {{"variant", "untracked"}}, "untracked"},
        {"demo:live", {{"variant", "open"}}, "open"},
        {"demo:limited_live", {{"variant", "capped"}, {"name", "Demo"}, {"risk_pct", 0.5}, {"max_open", 2}}, "capped"},
        {"demo:cap_array", {{"variant", "capped"}, {"name", "Demo"}, {"risk_pct", 1.5}, {"max_open", 4}}, "capped"},
        {"demo:cap_missing", {{"variant", "capped"}, {"name", "Demo"}, {"risk_pct", 0}, {"max_open", 0}}, "capped"},
        {"demo:cap_unreadable", {{"variant", "capped"}, {"name", "Demo"}, {"risk_pct", 0}, {"max_open", 0}}, "capped"},
        {"demo:cap_out_of_range", {{"variant", "capped"}, {"name", "Demo"}, {"risk_pct", 0}, {"max_open", 0}}, "capped"},
        {"demo:draft", {{"variant", "blocked"}, {"message", "Demo is Draft" + tail}}, "blocked"},
        {"demo:tested", {{"variant", "blocked"}, {"message", "Demo is Tested" + tail}}, "blocked"},
        {"demo:shadow", {{"variant", "blocked"}, {"message", "Demo is Shadow" + tail}}, "blocked"},
        {"demo:suspended", {{"variant", "blocked"}, {"message", "Demo is Suspended" + tail}}, "blocked"},
        {"demo:retired", {{"variant", "blocked"}, {"message", "Demo is Retired" + tail}}, "blocked"},
        {"demo:unknown", {{"variant", "blocked"}, {"message", "Demo is Unknown" + tail}}, "blocked"},
    };
    for (const auto& c : cases) {
        auto out = lab({"gate", "--key", c.key});
        EXPECT_EQ(out["gate"], c.gate) << c.key;
        EXPECT_EQ(out["note"]["state"], c.note_state) << c.key;
    }
    EXPECT_EQ(lab({"gate", "--key", "demo:limited_live"})["note"]["text"],
              "Limited live: each new entry may risk at most 0.50% of equity, with at most 2 of its own trades open; the "
              "engine refuses anything over that.");

    // A copy without the lifecycle table blocks with the database's text.
    const fs::path copy = dir_.parent_path() / ("dev_lab_strategy_copy_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy_file(dir_ / "history.db", copy / "history.db");
    ASSERT_EQ(std::system(("sqlite3 " + (copy / "history.db").string() + " 'DROP TABLE strategy_lifecycle'").c_str()), 0);
    auto r = run({"lab", "gate", "--key", "demo:live", "--data-dir", copy.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto blocked = json::parse(r.out);
    EXPECT_EQ(blocked["gate"]["message"],
              "the deployment lifecycle couldn't be read (no such table: strategy_lifecycle); new entries wait");
    EXPECT_EQ(blocked["note"]["state"], "blocked");
    fs::remove_all(copy);
    EXPECT_EQ(run({"lab", "gate", "--data-dir", dir_.string()}).status, kUsage);
}

TEST_F(DevLabStrategy, CriteriaNewestFirstWithDefaultsForUnreadableRows) {
    auto rows = lab({"criteria", "--key", "demo:criteria"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["criteria"]["note"], "array form");
    EXPECT_EQ(rows[0]["criteria"]["auto_suspend"], true);
    EXPECT_EQ(rows[0]["holdout"]["seen"], true);
    EXPECT_EQ(rows[1]["criteria"]["min_trades"], 0);  // a key given twice reads as defaults
    EXPECT_EQ(rows[2]["criteria"]["min_trades"], 20);
    EXPECT_EQ(lab({"criteria", "--key", "demo:none"}), json::array());
}

TEST_F(DevLabStrategy, ShadowSummariesCoverEachStatus) {
    auto list = lab({"shadows"});
    std::map<std::string, json> by_name;
    for (const auto& s : list) by_name[s["run"]["name"]] = s;
    ASSERT_EQ(by_name.size(), 6u);
    EXPECT_EQ(by_name["Waiting run"]["status_text"], "Waiting for the first H1 bar after 2024.01.02 10:00.");
    EXPECT_EQ(by_name["Waiting with a note"]["status_text"],
              "Waiting for the first H4 bar after the start (2024.01.02 10:00).");
    EXPECT_EQ(by_name["Waiting with a note"]["run"]["expect"]["trades"], 0);  // a key given twice: defaults
    EXPECT_EQ(by_name["Waiting with a note"]["run"]["market_costs"], json::array());
    EXPECT_EQ(by_name["Failing run"]["status"], "error");
    EXPECT_EQ(by_name["Failing run"]["status_text"], "EURUSD: no prices for EURUSD");
    const auto& p = by_name["Trend portfolio"];
    EXPECT_EQ(p["status"], "running");
    EXPECT_EQ(p["status_text"], "Running; USDJPY left out; GBPUSD: stale quote");
    EXPECT_EQ(p["open"], 1);
    EXPECT_EQ(p["net_r"], -0.13);
    EXPECT_EQ(p["last_bar"], "2023.11.14 22:13");
    const auto& stopped = by_name["Trend breakout v3"];
    EXPECT_EQ(stopped["status"], "stopped");
    EXPECT_EQ(stopped["trades"], 2);
    EXPECT_EQ(stopped["net_r"], 0.5);
    const auto& running = by_name["Trend breakout v3 (again)"];
    EXPECT_EQ(running["status_text"], "Running: last bar read 2024.01.04 16:00.");
    EXPECT_EQ(running["net_r"], 0.13);
    EXPECT_EQ(running["missing_bars"], 7);
    EXPECT_EQ(running["caught_up_bars"], 2);
    EXPECT_EQ(running["revised"], 1);
    EXPECT_EQ(running["run"]["market_costs"][0]["costs"]["spread_points"], 12);
    EXPECT_EQ(running["run"]["expect"]["notes"][0], "The shadow pays the measured spread.");
    // Newest first.
    EXPECT_EQ(list[0]["run"]["name"], "Trend portfolio");
}

TEST_F(DevLabStrategy, EvidenceChangesDeploymentsAndAttribution) {
    const auto& v = ids_["rule"]["versions"];
    const auto runs = ids_["rule"]["runs"];
    const auto wfs = ids_["rule"]["walk_forwards"];
    auto ev = lab({"evidence", "--versions", fmt::format("{},0,-5,{},{},{},99999", v[2].get<long long>(), v[0].get<long long>(),
                                                         v[1].get<long long>(), v[1].get<long long>())});
    ASSERT_EQ(ev.size(), 3u);
    const auto& first = ev[std::to_string(v[0].get<long long>())];
    // The rule's own run and the baseline count for the first version only.
    EXPECT_EQ(first["checks"][0]["detail"], fmt::format("2 saved runs tied to this version (newest: run #{}).", runs[1].get<long long>()));
    EXPECT_EQ(first["checks"][3]["detail"], "None of its walk-forwards kept a final holdout back.");
    EXPECT_EQ(first["next"]["label"], "Set the criteria");
    const auto& third = ev[std::to_string(v[2].get<long long>())];
    EXPECT_EQ(third["checks"][0]["detail"], fmt::format("1 saved run tied to this version (newest: run #{}).", runs[4].get<long long>()));
    EXPECT_EQ(third["checks"][1]["detail"], fmt::format("2 walk-forwards saved (newest: walk-forward #{}).", wfs[1].get<long long>()));
    EXPECT_EQ(third["checks"][3]["detail"], fmt::format("The final holdout of walk-forward #{} was looked at.", wfs[0].get<long long>()));
    EXPECT_EQ(third["checks"][4]["detail"],
              fmt::format("Shadow #{} is running with 1 closed trade so far (2 in all).", ids_["rule"]["shadows"][1].get<long long>()));
    EXPECT_EQ(third["stage_label"], "Limited live");
    EXPECT_EQ(third["complete"], true);
    EXPECT_EQ(third["next"], nullptr);  // limited live: nothing to promote
    const auto& second = ev[std::to_string(v[1].get<long long>())];
    EXPECT_EQ(second["checks"][0]["detail"], fmt::format("2 saved runs tied to this version (newest: run #{}).", runs[4].get<long long>()));
    EXPECT_EQ(second["next"]["label"], "Set the criteria");

    auto changed = run({"lab", "changes", R"({"name":"a","exits":{"tp_r":1.5}})", R"({"name":"b","exits":{"tp_r":2}})"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    auto changes = json::parse(changed.out);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["path"], "exits.tp_r");
    EXPECT_EQ(run({"lab", "changes", "{", "{}"}).status, kRefused);
    EXPECT_EQ(run({"lab", "changes", "{}"}).status, kUsage);

    auto dep = lab({"deployments", "--rule", std::to_string(ids_["rule"]["id"].get<long long>())});
    ASSERT_EQ(dep["segments"].size(), 3u);
    EXPECT_EQ(dep["segments"][0]["reason"], "created");
    EXPECT_EQ(dep["segments"][1]["enabled"], true);
    EXPECT_EQ(dep["segments"][2]["symbols"], json::array());  // damaged list: the watchlist
    EXPECT_EQ(dep["segments"][2]["to_ms"], nullptr);
    EXPECT_EQ(dep["unversioned_paper_signals"], 1);
    EXPECT_EQ(dep["unattributed_proposals"], 0);

    auto rule_attr = lab({"attribution", "--kind", "rule", "--source", std::to_string(ids_["rule"]["id"].get<long long>())});
    EXPECT_EQ(rule_attr["records"], 3);  // one withdrawn, one in an identity check
    EXPECT_EQ(rule_attr["currency"], "USD");
    EXPECT_EQ(rule_attr["versions"][0]["version_label"], "v3");
    EXPECT_EQ(rule_attr["versions"][0]["net"], 22.5);

    auto mixed = lab({"attribution", "--kind", "playbook", "--source", "77"});
    std::vector<std::string> order;
    for (const auto& e : mixed["versions"]) order.push_back(e["version_id"]);
    EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "1a", "1.9", "1.10"}));
    for (const auto& e : mixed["versions"]) EXPECT_EQ(e["net"], nullptr);
    for (const auto& e : mixed["recent"]) EXPECT_EQ(e["net"], nullptr);
    EXPECT_EQ(mixed["currency"], "");
    EXPECT_TRUE(mixed["mixed_note"].get<std::string>().starts_with("Mixed currencies"));
}

TEST_F(DevLabStrategy, RulePageOfEachKindOfRule) {
    auto page = lab({"rule-page", "--id", std::to_string(ids_["rule"]["id"].get<long long>())});
    std::vector<std::string> keys;
    for (auto it = page.begin(); it != page.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.size(), 14u);
    ASSERT_EQ(page["versions"].size(), 3u);
    EXPECT_EQ(page["versions"][0]["current"], true);
    EXPECT_EQ(page["versions"][0]["changes"], json::array());  // v3 only renamed v2
    EXPECT_EQ(page["versions"][1]["changes"][0]["path"], "exits.tp_r");
    EXPECT_EQ(page["gate"]["state"], "capped");
    EXPECT_EQ(page["described"]["name"], "Breakout, described");

    auto deleted = lab({"rule-page", "--id", std::to_string(ids_["deleted_rule"].get<long long>())});
    EXPECT_EQ(deleted["rule"], nullptr);
    EXPECT_EQ(deleted["name"], "Retired idea");
    EXPECT_EQ(deleted["notes"].size(), 2u);
    auto bare = lab({"rule-page", "--id", std::to_string(ids_["bare_rule"].get<long long>())});
    EXPECT_EQ(bare["versions"], json::array());
    EXPECT_EQ(bare["gate"]["state"], "untracked");
    auto refused = run({"lab", "rule-page", "--id", std::to_string(ids_["only_deleted_rule"].get<long long>()),
                        "--data-dir", dir_.string()});
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.err, "That rule isn't in your records.\n");
}

}  // namespace
}  // namespace corvane::dev
