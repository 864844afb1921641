#include "agents/backtest/runs/runs_list.hpp"

#include <gtest/gtest.h>

#include "agents/backtest_model/result.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::backtest {
namespace {

class RunsListTest : public records::testing::HistoryDbTest {
protected:
    std::int64_t add_run(const std::string& summary, std::optional<std::int64_t> draft = std::nullopt) {
        auto g = shared().lock();
        auto r = g->run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result, shared, draft_id) "
                        "VALUES (1000, 'run', 'EURUSD', 'H1', '{}', ?1, '{}', 1, ?2)",
                        summary, draft);
        EXPECT_TRUE(r.has_value()) << r.error().message;
        return g->last_insert_rowid();
    }
    void add_package(std::int64_t owner, std::string_view state, std::int64_t created_ms) {
        auto g = shared().lock();
        // A stored row needs a payload; the list reads only the row's columns.
        auto r = g->run("INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, "
                        "bar_count, bytes, payload, state, reason, created_ms, deleted_ms) VALUES ('backtest', ?1, 1, 2, "
                        "'abc', 10, ?2, CASE WHEN ?3 = 'stored' THEN x'00' ELSE NULL END, ?3, ?4, ?5, ?6)",
                        owner, std::int64_t{state == "stored" ? 1 : 0}, state,
                        std::string(state == "skipped" ? "too large" : ""), created_ms,
                        state == "deleted" ? std::optional<std::int64_t>(9) : std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    Result<std::vector<BacktestRunRow>> list(std::uint32_t limit = 100) { return list_backtest_runs(shared(), limit); }
};

std::string good_summary() {
    backtest_model::BacktestResult r;
    r.stats.trades = 10;
    r.stats.net_r = 2.5;
    r.out_of_sample.trades = 4;
    r.verdict = "fine";
    return backtest_model::backtest_summary_json(r);
}

TEST_F(RunsListTest, NewestFirstUpToTheLimit) {
    EXPECT_TRUE(list()->empty());
    EXPECT_EQ(backtest_runs_json({}), "[]");
    for (int i = 0; i < 150; ++i) add_run(good_summary());
    auto rows = list();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 100u);
    EXPECT_EQ(rows->front().id, 150);
    EXPECT_EQ(rows->back().id, 51);
    EXPECT_EQ(rows->front().stats.trades, 10u);
    EXPECT_EQ(rows->front().out_of_sample.trades, 4u);
    EXPECT_EQ(rows->front().verdict, "fine");
    EXPECT_TRUE(rows->front().shared);
}

TEST_F(RunsListTest, LenientSummariesDraftsAndPackages) {
    const std::int64_t no_oos = add_run(R"({"stats":{"trades":3},"verdict":5})");  // stats incomplete, verdict a number
    const std::int64_t not_json = add_run("not json");
    const std::int64_t deep = add_run(std::string(500, '[') + std::string(500, ']'));
    const std::int64_t drafted = add_run(good_summary(), 12345);  // the draft row doesn't exist
    const std::int64_t stored = add_run(good_summary());
    const std::int64_t skipped = add_run(good_summary());
    const std::int64_t deleted = add_run(good_summary());
    add_package(stored, "stored", 100);
    add_package(skipped, "skipped", 100);
    add_package(deleted, "deleted", 100);
    // A check that found changed bars after the package was stored gives the stored run its note;
    // the others keep none.
    for (std::int64_t owner : {stored, skipped, deleted})
        run("INSERT INTO package_data_checks (kind, owner_id, checked_ms, log_id, state, changed, missing, added, "
            "from_t, to_t, series) VALUES ('backtest', " + std::to_string(owner) +
            ", 200, 1, 'changed', 1, 0, 0, 86400, 86400, 'EURUSD H1')");
    // A name of the wrong storage class (the column's text affinity turns a number into text, so a
    // blob): that row is left out.
    run("INSERT INTO backtests (created_at, name, symbol, tf, config, summary, result) VALUES (1, x'3432', 'X', 'H1', "
        "'{}', '{}', '{}')");
    auto rows = list();
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_EQ(rows->size(), 7u);
    auto by_id = [&](std::int64_t id) -> const BacktestRunRow& {
        for (const auto& r : *rows)
            if (r.id == id) return r;
        throw std::runtime_error("missing");
    };
    for (auto id : {no_oos, not_json, deep}) {
        EXPECT_EQ(by_id(id).stats, backtest_model::Stats{}) << id;
        EXPECT_EQ(by_id(id).out_of_sample, backtest_model::SideStats{}) << id;
        EXPECT_EQ(by_id(id).verdict, "") << id;
        EXPECT_EQ(by_id(id).data.state, "none");
    }
    EXPECT_EQ(by_id(drafted).draft_id, 12345);
    EXPECT_FALSE(by_id(drafted).draft_revision.has_value());
    EXPECT_EQ(by_id(stored).data.state, "stored");
    EXPECT_EQ(by_id(stored).data.bar_count, 10);
    ASSERT_TRUE(by_id(stored).data.change_note.has_value());
    EXPECT_TRUE(by_id(stored).data.change_note->starts_with("The price history changed since this test: 1 bar now has "
                                                             "different prices (EURUSD H1, at 1970.01.02 00:00"));
    EXPECT_EQ(by_id(skipped).data.state, "skipped");
    EXPECT_EQ(by_id(skipped).data.reason, "too large");
    EXPECT_FALSE(by_id(skipped).data.change_note.has_value());
    EXPECT_EQ(by_id(deleted).data.deleted_ms, 9);
    EXPECT_FALSE(by_id(deleted).data.change_note.has_value());

    const std::string json = backtest_runs_json({by_id(no_oos)});
    EXPECT_EQ(json.rfind(R"([{"id":1,"created_at":1000,"name":"run","symbol":"EURUSD","timeframe":"H1","stats":{"trades":0,)", 0), 0u)
        << json;
    EXPECT_NE(json.find(R"("verdict":"","shared":true,"draft_id":null,"draft_revision":null,"data":{"state":"none","bytes":0,)"
                        R"("bars":0,"data_hash":"","sim_version":0,"reason":"","created_ms":0,"deleted_ms":null,"revision":null}}])"),
              std::string::npos)
        << json;
}

TEST_F(RunsListTest, AFailedQueryIsTheDatabaseErrorNotAnEmptyList) {
    add_run(good_summary());
    run("DROP TABLE strategy_drafts");
    auto rows = list();
    ASSERT_FALSE(rows.has_value());
    EXPECT_NE(rows.error().message.find("strategy_drafts"), std::string::npos) << rows.error().message;
}

}  // namespace
}  // namespace corvane::backtest
