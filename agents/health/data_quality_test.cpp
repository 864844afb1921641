#include "agents/health/data_quality.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records/test_db.hpp"

namespace corvane::health {
namespace {

constexpr std::int64_t kNow = 1'710'936'000'000;

std::vector<std::string> keys_of(const nlohmann::ordered_json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

class DataQuality : public records::testing::HistoryDbTest {
protected:
    market::DataHealthInputs inputs() {
        market::DataHealthInputs in;
        in.now_ms = kNow;
        return in;
    }
    void package(const std::string& kind, int owner, std::int64_t created, const char* state = "stored") {
        run(fmt::format("INSERT INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, payload, "
                        "state, created_ms) VALUES ('{}', {}, 1, 1, 'h', {}, '{}', {})",
                        kind, owner, std::string_view(state) == "stored" ? "x'00'" : "NULL", state, created));
    }
    void check(const std::string& kind, int owner, std::int64_t checked, const char* state = "changed") {
        run(fmt::format("INSERT INTO package_data_checks (kind, owner_id, checked_ms, log_id, state, changed, missing, "
                        "added, from_t, to_t, series) VALUES ('{}', {}, {}, 1, '{}', 2, 1, 0, 3600, 7200, "
                        "'EURUSD H1')",
                        kind, owner, checked, state));
    }
};

TEST_F(DataQuality, EmptyDatabaseAnswersEveryKeyInOrder) {
    auto report = data_quality_report(shared(), inputs(), kNow);
    auto doc = nlohmann::ordered_json::parse(data_quality_report_json(report));
    EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"checked_ms", "sources", "history", "changed", "compared",
                                                      "errors"}));
    EXPECT_EQ(doc["checked_ms"], kNow);
    ASSERT_EQ(doc["sources"].size(), 9u);
    for (const auto& s : doc["sources"]) EXPECT_EQ(keys_of(s).size(), 15u) << s.dump();
    EXPECT_EQ(keys_of(doc["history"]), (std::vector<std::string>{"series", "clock_known", "error"}));
    EXPECT_EQ(doc["history"]["series"], nlohmann::ordered_json::array());
    EXPECT_EQ(doc["history"]["clock_known"], false);
    EXPECT_TRUE(doc["history"]["error"].is_null());
    EXPECT_EQ(doc["changed"], nlohmann::ordered_json::array());
    EXPECT_EQ(doc["compared"], 0);
    EXPECT_EQ(doc["errors"], nlohmann::ordered_json::array());
}

TEST_F(DataQuality, ChangedExperimentsListing) {
    run("PRAGMA foreign_keys = OFF");
    run("INSERT INTO backtests (id, created_at, name, symbol, tf, config, summary, result) VALUES "
        "(1, 0, 'Trend', 'EURUSD', 'H1', '{}', '', '{}')");
    run("INSERT INTO portfolio_runs (id, created_ms, kind, name, symbols, tf, spec, result, sim_version, data_hash) "
        "VALUES (5, 0, 'backtest', 'Basket', 'EURUSD,GBPUSD', 'D1', '{}', '{}', 1, 'h')");
    package("backtest", 1, 100);
    check("backtest", 1, 200);
    package("backtest", 2, 100);  // its run row was deleted after the check
    check("backtest", 2, 300);
    package("portfolio:EURUSD", 5, 100);
    check("portfolio:EURUSD", 5, 250);
    package("walk_forward", 3, 500);  // checked before the package was created
    check("walk_forward", 3, 400);
    package("walk_forward", 4, 100, "deleted");  // no longer stored
    check("walk_forward", 4, 600);
    package("walk_forward", 6, 100);
    check("walk_forward", 6, 700, "same");

    auto list = list_changed_experiments(shared());
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 3u);
    const auto& gone = (*list)[0];
    EXPECT_EQ(gone.owner_id, 2);
    EXPECT_EQ(gone.name, "");
    EXPECT_EQ(gone.symbol, "");
    const auto& portfolio = (*list)[1];
    EXPECT_EQ(portfolio.page, "portfolio");
    EXPECT_EQ(portfolio.name, "Basket");
    EXPECT_EQ(portfolio.symbol, "EURUSD");
    const auto& trend = (*list)[2];
    EXPECT_EQ(trend.name, "Trend");
    EXPECT_EQ(trend.symbol, "EURUSD");
    EXPECT_EQ(trend.page, "backtest");
    EXPECT_EQ(trend.changed, 2u);
    EXPECT_EQ(trend.missing, 1u);
    EXPECT_EQ(trend.checked_ms, 200);
    EXPECT_NE(trend.note.find("EURUSD H1"), std::string::npos) << trend.note;

    auto doc = nlohmann::ordered_json::parse(data_quality_report_json(data_quality_report(shared(), inputs(), kNow)));
    EXPECT_EQ(keys_of(doc["changed"][0]), (std::vector<std::string>{"kind", "owner_id", "name", "symbol", "page",
                                                                    "changed", "missing", "added", "note",
                                                                    "checked_ms"}));
}

TEST_F(DataQuality, FailingStepsAreListedInOrder) {
    run("INSERT INTO bar_ingest_log (at_ms, symbol, tf, revised) VALUES (1, 'EURUSD', 'H1', 1)");
    run("DROP TABLE package_data_checks");
    run("INSERT INTO app_kv (k, v) VALUES ('broker_offset_s', '7200')");
    auto report = data_quality_report(shared(), inputs(), kNow);
    ASSERT_EQ(report.errors.size(), 2u);
    EXPECT_EQ(report.errors[0].rfind("Experiments couldn't be compared with the price history: ", 0), 0u)
        << report.errors[0];
    EXPECT_EQ(report.errors[1].rfind("Changed experiments couldn't be listed: ", 0), 0u) << report.errors[1];
    EXPECT_TRUE(report.changed.empty());
    EXPECT_EQ(report.compared, 0u);
    EXPECT_TRUE(report.clock_known);
    EXPECT_EQ(report.sources.size(), 9u);
}

}  // namespace
}  // namespace corvane::health
