// The comparison report commands through the dispatcher's frame on a real history.db, the exports
// written into a temporary home folder.
#include "app/journal/compare_commands.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/test_support/command_db.hpp"
#include "app/test_support/process.hpp"
#include "core/time/time.hpp"
#include "platform/opener/opener.hpp"
#include "platform/paths/paths.hpp"

namespace corvane::journal_app {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kNow = 1741100000000;  // 2025-03-04 14:53:20 UTC

class CompareCommands : public test_support::CommandDbTest {
protected:
    void SetUp() override {
        CommandDbTest::SetUp();
        set_local_zone("UTC");
        opener::set_record_only(true);
        home = dir_ / "home";
        paths::set_home_resolver([this] { return std::optional<fs::path>(home); });
        performance_app::PerformanceCommandsContext c;
        c.figures.history_db = db;
        c.figures.trading_account = [] { return std::string(); };
        c.figures.now_ms = [] { return kNow; };
        c.data_dir = dir_;
        register_compare_commands(dispatcher, std::move(c));
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, offset_s) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 10, 7200);
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 1, 1);
)sql");
        // 1..5 EURUSD, 6..7 "<script>x</script>", each closing an hour apart.
        for (int i = 1; i <= 7; ++i)
            run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, "
                            "open_price, close_price, sl, profit, swap, commission, open_ms, close_ms, source, "
                            "seen_ms, status) VALUES ({0}, 7, 'mt5_close', {0}, '{1}', 'BUY', 1, 1.1, 1.2, 1.0, {2}, "
                            "0, 0, {3}, {4}, 'app', 5, 'active')",
                            i, i <= 5 ? "EURUSD" : "<script>x</script>", i % 2 ? 10 : -5,
                            1740996000000 + i * 3600000, 1740996000000 + i * 3600000 + 1800000));
    }
    void TearDown() override {
        paths::set_home_resolver({});
        set_local_zone("");
        CommandDbTest::TearDown();
    }
    std::string reports() {
        return text("SELECT group_concat(id || ':' || name, ',') FROM (SELECT * FROM compare_reports ORDER BY id)");
    }
    const Json by_symbol = {{"row", {{"kind", "symbol"}}}};
    fs::path home;
};

TEST_F(CompareCommands, DefinitionDecodingDefaultsAndRefusals) {
    auto saved = call_json("compare_report_save", {{"name", "  My   report "}, {"def", Json::object()}});
    EXPECT_EQ(saved["name"], "My report");
    EXPECT_EQ(saved["def"]["row"], Json({{"kind", "playbook"}}));
    EXPECT_TRUE(saved["def"]["col"].is_null());
    EXPECT_EQ(saved["def"]["metric"], "net");
    EXPECT_EQ(saved["def"]["small_sample"], 20);
    EXPECT_EQ(saved["def"]["view"], "table");
    EXPECT_EQ(call_json("compare_report_save", {{"name", "Heat"}, {"def", {{"col", nullptr}, {"view", "heatmap"}}}})["def"]["view"],
              "heatmap");

    const std::string before = reports();
    const std::string pre = "!invalid args `def` for command `compare_report_save`: ";
    struct Case {
        Json def;
        std::string answer;
    };
    const Case cases[] = {
        {{{"row", "symbol"}}, pre + "invalid type: string \"symbol\", expected struct Dim"},
        {{{"row", {{"kind", "planet"}}}}, pre + "unknown variant `planet`"},
        {{{"metric", "NET"}},
         pre + "unknown variant `NET`, expected one of `net`, `trades`, `win_rate`, `avg_r`, `profit_factor`"},
        {{{"view", "grid"}}, pre + "unknown variant `grid`, expected `table` or `heatmap`"},
        {{{"show_missing", 1}}, pre + "invalid type: integer `1`, expected a boolean"},
        {{{"small_sample", -1}}, pre + "invalid value: integer `-1`, expected u32"},
        {{{"small_sample", 0}}, "!the small-sample threshold is 1 to 1000 trades"},
        {{{"row", {{"kind", "symbol"}}}, {"col", {{"kind", "symbol"}}}}, "!choose two different dimensions (or no column)"},
        {{{"row", {{"kind", "trade_category"}, {"id", 5}}}}, "!that category no longer exists: choose another dimension"},
        {Json::array({Json::object(), nullptr, "net", Json::object(), "natural", true, 20, "table", 1}),
         pre + "invalid length 9, expected struct ReportDef with 8 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("compare_report_save", {{"name", "x"}, {"def", c.def}}), c.answer) << c.def.dump();
    EXPECT_EQ(call("compare_report_save", {{"name", std::string(61, 'n')}, {"def", Json::object()}}),
              "!a report name is 1-60 characters");
    EXPECT_EQ(call("compare_report_save", {{"name", "my REPORT"}, {"def", Json::object()}}),
              "!there is already a report called \"my REPORT\"");
    EXPECT_EQ(reports(), before);
}

TEST_F(CompareCommands, SavedReportsRenameDuplicateDeleteAndTheLimit) {
    const auto first = call_json("compare_report_save", {{"name", "Weekly"}, {"def", by_symbol}});
    const std::int64_t id = first["id"];
    EXPECT_EQ(call_json("compare_report_duplicate", {{"id", id}})["name"], "Weekly (copy)");
    run("UPDATE compare_reports SET name = 'Weekly (COPY 2)' WHERE name = 'Weekly (copy)'");
    EXPECT_EQ(call_json("compare_report_duplicate", {{"id", id}})["name"], "Weekly (copy)");
    EXPECT_EQ(call_json("compare_report_duplicate", {{"id", id}})["name"], "Weekly (copy 3)");
    EXPECT_EQ(call_json("compare_report_rename", {{"id", id}, {"name", " Daily "}})["name"], "Daily");
    EXPECT_EQ(call("compare_report_rename", {{"id", 999}, {"name", "x"}}), "!report not found");
    EXPECT_EQ(call_json("compare_reports").size(), 4u);
    EXPECT_EQ(call("compare_report_delete", {{"id", id}}), "null");
    EXPECT_EQ(call("compare_report_delete", {{"id", id}}), "!report not found");
    EXPECT_EQ(call("compare_report_duplicate", {{"id", id}}), "!report not found");

    for (int i = 0; i < 97; ++i)
        run(fmt::format("INSERT INTO compare_reports (name, schema, definition, created_ms, updated_ms) VALUES "
                        "('R{}', 1, '{{}}', 1, 1)",
                        i));
    const std::int64_t any = call_json("compare_reports")[0]["id"];
    EXPECT_EQ(call("compare_report_save", {{"name", "one more"}, {"def", by_symbol}}),
              "!up to 100 saved reports: delete one first");
    EXPECT_EQ(call("compare_report_duplicate", {{"id", any}}), "!up to 100 saved reports: delete one first");
    EXPECT_EQ(call_json("compare_report_save", {{"id", any}, {"name", "Replaced"}, {"def", by_symbol}})["name"], "Replaced");

    // A broken table is answered with the database's error, never as "no reports".
    run("ALTER TABLE compare_reports RENAME TO compare_reports_gone");
    EXPECT_TRUE(call("compare_reports").starts_with("!no such table: compare_reports")) << call("compare_reports");
}

TEST_F(CompareCommands, StartersFollowTheTradersCategories) {
    auto starters = call_json("compare_starters");
    ASSERT_EQ(starters.size(), 5u);
    EXPECT_EQ(starters[0]["key"], "playbook_session");
    EXPECT_EQ(starters[0]["def"]["col"], Json({{"kind", "session"}}));
    EXPECT_TRUE(starters[3]["def"].is_null());
    EXPECT_EQ(starters[3]["needs"], Json({{"scope", "trade"}, {"name", "Market condition"},
                                          {"values", {"Trending", "Ranging", "Volatile"}}}));
    EXPECT_EQ(starters[4]["needs"]["values"], Json({"Complete", "Partial", "Skipped"}));
    run("INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES "
        "(5, 'trade', 'MARKET Conditions', 0, 1, 0, 1, 1), (6, 'day', 'preparation', 0, 2, 0, 1, 1)");
    starters = call_json("compare_starters");
    EXPECT_EQ(starters[3]["def"]["row"], Json({{"kind", "trade_category"}, {"id", 5}}));
    EXPECT_TRUE(starters[3]["needs"].is_null());
    EXPECT_EQ(starters[4]["def"]["row"], Json({{"kind", "day_category"}, {"id", 6}}));
}

TEST_F(CompareCommands, RunAndDrillPagesWithStaleness) {
    const auto result = call_json("compare_run", {{"def", by_symbol}});
    EXPECT_EQ(result["matched"], 7);
    ASSERT_EQ(result["rows"].size(), 2u);
    const std::string eur = [&] {
        for (const auto& g : result["rows"])
            if (g["label"] == "EURUSD") return g["key"].get<std::string>();
        return std::string();
    }();
    const std::string fp = result["dataset_fp"];

    auto drill = call_json("compare_drill", {{"def", by_symbol}, {"rowKey", eur}, {"fp", fp}, {"limit", 0}});
    EXPECT_EQ(drill["total"], 5);
    EXPECT_EQ(drill["rows"].size(), 1u);
    EXPECT_EQ(drill["ids"], Json({5, 4, 3, 2, 1}));
    EXPECT_EQ(drill["stale"], false);
    EXPECT_EQ(drill["outcome"]["trades"], 5);
    EXPECT_EQ(call_json("compare_drill", {{"def", by_symbol}, {"limit", 10000}})["rows"].size(), 7u);
    drill = call_json("compare_drill", {{"def", by_symbol}, {"rowKey", eur}, {"offset", 9}, {"fp", "old"}});
    EXPECT_TRUE(drill["rows"].empty());
    EXPECT_EQ(drill["ids"].size(), 5u);
    EXPECT_EQ(drill["stale"], true);
    EXPECT_EQ(drill["offset"], 9);
    EXPECT_EQ(call("compare_drill", {{"def", by_symbol}, {"rowKey", "nope"}}),
              "!that group isn't in the report any more: refresh it");
}

TEST_F(CompareCommands, ExportsEscapeDataHideMoneyAndWriteCellTradesOldestFirst) {
    const auto answer = call_json("compare_export", {{"def", by_symbol}, {"options", {{"title", "  \"Q1\" <b>  "}}}});
    const fs::path html = answer["html_path"].get<std::string>();
    EXPECT_EQ(html, home / "Downloads" / "q1-b-comparison-2025-03-04.html");
    EXPECT_EQ(answer["csv_path"], (home / "Downloads" / "q1-b-comparison-2025-03-04-cells.csv").string());
    EXPECT_EQ(answer["trades"], 7);
    const std::string page = test_support::read_file(html);
    EXPECT_NE(page.find("<title>&quot;Q1&quot; &lt;b&gt;</title>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Metric: Average R"), std::string::npos);
    EXPECT_NE(page.find("Money amounts are hidden in this report"), std::string::npos);
    EXPECT_EQ(page.find("src="), std::string::npos);
    const std::string csv = test_support::read_file(home / "Downloads" / "q1-b-comparison-2025-03-04-cells.csv");
    EXPECT_NE(csv.find("# metric: Average R\n"), std::string::npos);
    EXPECT_NE(csv.find("\nrow,column,kind,trades,wins,losses,breakeven,win_rate_pct,avg_r,trades_with_r,"
                       "r_coverage_pct,profit_factor,small_sample\n"),
              std::string::npos);
    EXPECT_EQ(opener::recorded_reveals().back(), html.string());

    // An empty title is the default one; with money shown the CSV gets its net column.
    const auto shown = call_json("compare_export", {{"def", by_symbol}, {"options", {"   ", true, true}}});
    EXPECT_EQ(shown["html_path"], (home / "Downloads" / "comparison-report-comparison-2025-03-04.html").string());
    EXPECT_NE(test_support::read_file(shown["csv_path"].get<std::string>()).find(",small_sample,net\n"),
              std::string::npos);

    // A folder where the CSV must go: the write sentence, the page stays.
    fs::create_directories(home / "Downloads" / "x-comparison-2025-03-04-cells.csv");
    const auto refused = call("compare_export", {{"def", by_symbol}, {"options", {{"title", "x"}}}});
    EXPECT_EQ(refused, "!could not write " + (home / "Downloads" / "x-comparison-2025-03-04-cells.csv").string() +
                           ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(home / "Downloads" / "x-comparison-2025-03-04.html"));

    const std::string path = call_json("compare_export_trades", {{"def", by_symbol}}).get<std::string>();
    EXPECT_EQ(path, (home / "Downloads" / "trading-journal-comparison-2025-03-04.csv").string());
    const std::string trades = test_support::read_file(path);
    EXPECT_TRUE(trades.starts_with("ticket,symbol,side,lots,open_time,close_time,"));
    EXPECT_LT(trades.find("\n1,EURUSD"), trades.find("\n7,"));
    EXPECT_EQ(call("compare_export_trades", {{"def", {{"row", {{"kind", "symbol"}}}, {"filter", {{"symbols", {"GBPUSD"}}}}}}}),
              "!there are no trades in this cell to export");
    EXPECT_EQ(call("compare_export", {{"def", {{"row", {{"kind", "symbol"}}}, {"filter", {{"symbols", {"GBPUSD"}}}}}},
                                      {"options", Json::object()}}),
              "!there are no closed trades in this filter to report on");
}

}  // namespace
}  // namespace corvane::journal_app
