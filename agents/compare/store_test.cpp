#include "agents/compare/store.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "agents/trade_filter/filter.hpp"

namespace corvane::compare {
namespace {

class CompareStore : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(R"sql(
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 1, 1), (2, 'trade', 'Old', 1, 1, 1, 1, 1), (3, 'day', 'Weather', 0, 2, 0, 1, 1),
  (4, 'trade', 'Tags', 1, 3, 0, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 1, 1), (11, 1, 'B', 1, 0, 1, 1), (40, 4, 'x', 0, 0, 1, 1), (41, 4, 'y', 1, 0, 1, 1);
)sql");
    }
    ReadReportDef read(std::int64_t schema, std::string_view text) { return read_report_def(shared(), schema, text); }
    std::string stored() {
        return text("SELECT group_concat(id || '|' || name || '|' || schema || '|' || definition, '#') FROM "
                    "(SELECT * FROM compare_reports ORDER BY id)");
    }
    static ReportDef by(DimKind row, std::optional<Dim> col = std::nullopt) {
        ReportDef d;
        d.row = Dim{row, 0};
        d.col = col;
        return d;
    }
};

const std::string kDefaultFilter =
    trade_filter::trade_filter_to_json(trade_filter::normalize_trade_filter(trade_filter::TradeFilter{}));

TEST_F(CompareStore, StoredFormIsCompactInTableOrder) {
    ReportDef d = by(DimKind::Setup, Dim{DimKind::TradeCategory, 1});
    d.metric = CompareMetric::AvgR;
    d.sort = CompareSort::Metric;
    d.show_missing = false;
    d.small_sample = 7;
    d.view = CompareView::Heatmap;
    EXPECT_EQ(report_def_json(d), R"({"row":{"kind":"setup"},"col":{"kind":"trade_category","id":1},"metric":"avg_r",)"
                                  R"("filter":)" + kDefaultFilter +
                                      R"(,"sort":"metric","show_missing":false,"small_sample":7,"view":"heatmap"})");
    EXPECT_EQ(report_def_json(ReportDef{}), R"({"row":{"kind":"playbook"},"col":null,"metric":"net","filter":)" +
                                                kDefaultFilter +
                                                R"(,"sort":"natural","show_missing":true,"small_sample":20,"view":"table"})");
    // What is written reads back as it was, with nothing to say.
    auto back = read(1, report_def_json(d));
    EXPECT_TRUE(back.problems.empty()) << back.problems.front();
    EXPECT_TRUE(back.runnable);
    d.filter = trade_filter::normalize_trade_filter(d.filter);
    EXPECT_EQ(back.def, d);
}

TEST_F(CompareStore, LenientReaderRepairsAndSays) {
    using P = std::vector<std::string>;
    const std::string reset = "This report's configuration could not be read: it was reset to the default.";
    const std::string no_row = "This report has no row dimension: choose one to run it.";
    struct Case {
        std::int64_t schema;
        std::string text;
        P problems;
        bool runnable;
    };
    const Case cases[] = {
        {1, "{}", {no_row}, false},
        {1, "[1]", {reset}, true},
        {1, "not json", {reset}, true},
        {2, R"({"row":{"kind":"symbol"}})",
         {"This report was saved in another format (version 2, this app reads version 1): what it understands was kept."},
         true},
        {0, "{", {"This report was saved in another format (version 0, this app reads version 1): what it understands was kept.",
                  reset}, true},
        {1, R"({"row":{"kind":"symbol"},"metric":"median","sort":7,"view":null,"show_missing":"yes"})",
         {"This report's metric could not be read: the default is used.",
          "This report's sort order could not be read: the default is used.",
          "This report's view could not be read: the default is used.",
          "This report's missing-value choice could not be read: the default is used."},
         true},
        {1, R"({"row":{"kind":"symbol"},"small_sample":0})",
         {"This report's small-sample threshold was out of range: 20 is used."}, true},
        {1, R"({"row":{"kind":"symbol"},"small_sample":-3})",
         {"This report's small-sample threshold could not be read: the default is used."}, true},
        {1, R"({"row":{"kind":"symbol"},"small_sample":1001})",
         {"This report's small-sample threshold was out of range: 20 is used."}, true},
        {1, R"({"row":{"kind":"colour"},"col":{"kind":"trade_category"}})",
         {"This report's row dimension isn't one this version knows: choose another to run it.",
          "This report's column dimension isn't one this version knows: choose another to run it."},
         false},
        {1, R"({"row":{"kind":"symbol"},"col":{"kind":"trade_category","id":3}})",
         {"This report's column dimension uses a category that no longer exists: choose another dimension to run it."},
         false},
        {1, R"({"row":{"kind":"day_category","id":99}})",
         {"This report's row dimension uses a category that no longer exists: choose another dimension to run it."}, false},
        {1, R"({"row":{"kind":"trade_category","id":2}})",
         {"This report's row dimension uses an archived category: it still works."}, true},
        {1, R"({"row":{"kind":"symbol"},"col":{"kind":"symbol"}})",
         {"This report had the same dimension twice: the column was removed."}, true},
        {1, R"({"row":{"kind":"trade_category","id":1},"col":{"kind":"trade_category","id":4}})", {}, true},
        {1, R"({"row":{"kind":"symbol"},"filter":[]})",
         {"This report's filter's conditions could not be read: it was cleared."}, true},
        {1, R"({"row":{"kind":"symbol"},"filter":{"categories":[{"category_id":77,"values":[1]}]}})",
         {"This report's filter refers to a custom category that no longer exists: that condition now matches no trades "
          "until you edit it.",
          "A category condition in this report has no values left: this report matches no trades until you edit it."},
         true},
    };
    for (const auto& c : cases) {
        auto r = read(c.schema, c.text);
        EXPECT_EQ(r.problems, c.problems) << c.text;
        EXPECT_EQ(r.runnable, c.runnable) << c.text;
    }
    // Unreadable keys keep their defaults; a bad row keeps the default row; the doubled column goes.
    auto r = read(1, R"({"row":{"kind":"symbol"},"col":{"kind":"symbol"},"metric":"median","small_sample":0})");
    EXPECT_EQ(r.def.row, (Dim{DimKind::Symbol, 0}));
    EXPECT_FALSE(r.def.col);
    EXPECT_EQ(r.def.metric, CompareMetric::Net);
    EXPECT_EQ(r.def.small_sample, 20u);
    EXPECT_EQ(read(1, R"({"row":{"kind":"colour"}})").def.row, (Dim{DimKind::Playbook, 0}));
}

TEST_F(CompareStore, TitlesAndChecks) {
    const auto cats = journal::load_category_catalogue(shared());
    EXPECT_EQ(dim_title(Dim{DimKind::Mistake, 5}, cats)->label, "Mistakes");
    EXPECT_TRUE(dim_title(Dim{DimKind::Mistake, 5}, cats)->multi_valued);
    auto t = dim_title(Dim{DimKind::TradeCategory, 2}, cats);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (DimTitle{Dim{DimKind::TradeCategory, 2}, "Old (trade category)", true, true}));
    EXPECT_EQ(dim_title(Dim{DimKind::DayCategory, 3}, cats)->label, "Weather (day category, by close day)");

    auto check = [&](const ReportDef& d) { return validate_report_def(shared(), d).value_or("ok"); };
    EXPECT_EQ(check(by(DimKind::Symbol)), "ok");
    EXPECT_EQ(check(by(DimKind::Symbol, Dim{DimKind::TradeCategory, 3})), "\"Weather\" is a day category, not a trade category");
    EXPECT_EQ(check(by(DimKind::DayCategory)), "that category no longer exists: choose another dimension");
    EXPECT_EQ(check(by(DimKind::Symbol, Dim{DimKind::Symbol, 0})), "choose two different dimensions (or no column)");
    EXPECT_EQ(check(by(DimKind::TradeCategory, Dim{DimKind::TradeCategory, 0})),
              "that category no longer exists: choose another dimension");
    EXPECT_EQ(check(by(DimKind::Symbol, Dim{DimKind::TradeCategory, 2})), "ok");  // archived still works
    ReportDef d = by(DimKind::Symbol);
    d.small_sample = 0;
    EXPECT_EQ(check(d), "the small-sample threshold is 1 to 1000 trades");
    d.small_sample = 1000;
    EXPECT_EQ(check(d), "ok");
    // The filter's own check, passed through unchanged, and "all of" on a single-value category.
    d.filter.period = "custom";
    d.filter.from = "2024-13-01";
    EXPECT_EQ(check(d), trade_filter::validate_trade_filter(trade_filter::normalize_trade_filter(d.filter)).value_or("?"));
    d.filter = {};
    d.filter.categories = {{1, {10, 11}, trade_filter::ConditionMode::All, false, false}};
    EXPECT_EQ(check(d), "\"Grade\" takes one value per record, so \"all of\" several values can't match: use \"any of\"");
    d.filter.categories = {{4, {40, 41}, trade_filter::ConditionMode::All, false, false}};
    EXPECT_EQ(check(d), "ok");
    d.filter.categories = {{1, {10}, trade_filter::ConditionMode::All, false, false}};
    EXPECT_EQ(check(d), "ok");
}

TEST_F(CompareStore, ReportNames) {
    const std::string sixty(60, 'n');
    struct Case {
        std::string in, out;
    };
    for (const auto& c : std::vector<Case>{{"  Setups \t by\u00a0 session ", "Setups by session"},
                                           {sixty, sixty},
                                           {" " + sixty + "\u3000", sixty},
                                           {"\u00e9\u00e9", "\u00e9\u00e9"}}) {
        auto r = normalize_report_name(c.in);
        ASSERT_TRUE(r) << c.in;
        EXPECT_EQ(*r, c.out);
    }
    for (const std::string& bad : {std::string(), std::string(" \t "), sixty + "x", std::string("a\x01 b"),
                                  std::string("a\u0090b")})
        EXPECT_EQ(normalize_report_name(bad).error().message, "a report name is 1-60 characters") << bad;
}

TEST_F(CompareStore, SaveListRenameDuplicateDelete) {
    auto a = save_compare_report(shared(), std::nullopt, "  Setups  by session ", by(DimKind::Setup), 100);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->name, "Setups by session");
    EXPECT_EQ(a->created_ms, 100);
    EXPECT_TRUE(a->runnable);
    EXPECT_EQ(stored(), "1|Setups by session|1|" + report_def_json(by(DimKind::Setup)));

    // A name clash without regard to ASCII case carries the new name; the table is unchanged.
    auto clash = save_compare_report(shared(), std::nullopt, "SETUPS BY SESSION", by(DimKind::Symbol), 200);
    EXPECT_EQ(clash.error().message, "there is already a report called \"SETUPS BY SESSION\"");
    EXPECT_EQ(save_compare_report(shared(), std::nullopt, "", by(DimKind::Symbol), 200).error().message,
              "a report name is 1-60 characters");
    EXPECT_EQ(save_compare_report(shared(), std::nullopt, "x", by(DimKind::Symbol, Dim{DimKind::Symbol, 0}), 200)
                  .error()
                  .message,
              "choose two different dimensions (or no column)");

    auto b = save_compare_report(shared(), std::nullopt, "by symbol", by(DimKind::Symbol), 300);
    ASSERT_TRUE(b);
    // Update in place: name and whole definition, created time kept.
    auto updated = save_compare_report(shared(), b->id, "By symbol", by(DimKind::Symbol, Dim{DimKind::Direction, 0}), 400);
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->created_ms, 300);
    EXPECT_EQ(updated->updated_ms, 400);
    EXPECT_EQ(updated->def.col, (Dim{DimKind::Direction, 0}));
    EXPECT_EQ(save_compare_report(shared(), 99, "n", by(DimKind::Symbol), 1).error().message, "report not found");

    auto renamed = rename_compare_report(shared(), a->id, " Zeta ", 500);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Zeta");
    EXPECT_EQ(rename_compare_report(shared(), a->id, "by SYMBOL", 500).error().message,
              "there is already a report called \"by SYMBOL\"");
    EXPECT_EQ(rename_compare_report(shared(), 99, "n", 1).error().message, "report not found");

    auto copy = duplicate_compare_report(shared(), a->id, 600);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "Zeta (copy)");
    EXPECT_EQ(duplicate_compare_report(shared(), a->id, 600)->name, "Zeta (copy 2)");
    EXPECT_EQ(duplicate_compare_report(shared(), 99, 1).error().message, "report not found");

    std::vector<std::string> names;
    for (const auto& r : saved_reports(shared())) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"By symbol", "Zeta", "Zeta (copy 2)", "Zeta (copy)"}));
    EXPECT_EQ(count_compare_reports(shared()), 4);

    EXPECT_TRUE(delete_compare_report(shared(), copy->id));
    EXPECT_EQ(delete_compare_report(shared(), copy->id).error().message, "report not found");
    EXPECT_FALSE(load_saved_report(shared(), copy->id));
}

TEST_F(CompareStore, CopyNamesFromLongAndUnicodeSources) {
    // A 70-character source: the copy is named from its first 50 characters, stored as it is.
    const std::string base50 = std::string(49, 'a') + " ";
    run("INSERT INTO compare_reports (id, name, schema, definition, created_ms, updated_ms) VALUES (1, '" + base50 +
        std::string(20, 'b') + "', 1, '{}', 1, 1)");
    auto copy = duplicate_compare_report(shared(), 1, 2);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(copy->name, base50 + " (copy)");
    // Copy names are compared in Unicode lower case: "\u00c9T\u00c9 (copy)" is taken by "\u00e9t\u00e9 (copy)".
    run("INSERT INTO compare_reports (id, name, schema, definition, created_ms, updated_ms) VALUES "
        "(5, '\u00c9T\u00c9', 1, '{}', 1, 1), (6, '\u00e9t\u00e9 (copy)', 1, '{}', 1, 1)");
    EXPECT_EQ(duplicate_compare_report(shared(), 5, 2)->name, "\u00c9T\u00c9 (copy 2)");
}

TEST_F(CompareStore, HandEditedRowsListWithProblemsAndStayUnchanged) {
    run(R"sql(
INSERT INTO compare_reports (id, name, schema, definition, created_ms, updated_ms) VALUES
  (1, 'a', 2, '{"row":{"kind":"symbol"}}', 1, 1),
  (2, 'b', 1, 'not json', 1, 1),
  (3, 'c', 1, '"text"', 1, 1),
  (4, 'd', 1, '{"row":{"kind":"nope"},"metric":"median","small_sample":-1}', 1, 1),
  (5, 'e', 1, '{"row":{"kind":"trade_category","id":3},"col":{"kind":"trade_category","id":2}}', 1, 1);
)sql");
    const std::string before = stored();
    const auto list = saved_reports(shared());
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].problems.size(), 1u);
    EXPECT_TRUE(list[0].runnable);
    EXPECT_EQ(list[1].problems,
              std::vector<std::string>{"This report's configuration could not be read: it was reset to the default."});
    EXPECT_EQ(list[2].problems, list[1].problems);
    EXPECT_FALSE(list[3].runnable);
    EXPECT_EQ(list[3].problems.size(), 3u);
    EXPECT_FALSE(list[4].runnable);
    EXPECT_EQ(list[4].problems,
              (std::vector<std::string>{
                  "This report's row dimension uses a category that no longer exists: choose another dimension to run it.",
                  "This report's column dimension uses an archived category: it still works."}));
    EXPECT_EQ(stored(), before);
    // The entry's JSON form, keys in order.
    EXPECT_TRUE(saved_report_json(list[1]).starts_with(R"({"id":2,"name":"b","def":{"row":{"kind":"playbook"})"));
    EXPECT_TRUE(saved_report_json(list[1]).ends_with(
        R"("problems":["This report's configuration could not be read: it was reset to the default."],"runnable":true,)"
        R"("created_ms":1,"updated_ms":1})"));
}

TEST_F(CompareStore, LimitOfOneHundredEvenWithSavesRacing) {
    for (int i = 0; i < 98; ++i)
        run("INSERT INTO compare_reports (name, schema, definition, created_ms, updated_ms) VALUES ('r" +
            std::to_string(i) + "', 1, '{}', 1, 1)");
    // Two saves race for the last place, many times over: never more than 100.
    std::vector<std::thread> threads;
    std::vector<std::string> outcomes(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            auto r = save_compare_report(shared(), std::nullopt, "t" + std::to_string(t), by(DimKind::Symbol), 5);
            outcomes[t] = r ? "saved" : r.error().message;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count_compare_reports(shared()), 100);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "saved"), 2);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "up to 100 saved reports: delete one first"), 6);
    // Updates still work at the limit; duplicates do not.
    EXPECT_TRUE(save_compare_report(shared(), 1, "r0", by(DimKind::Direction), 6));
    EXPECT_EQ(duplicate_compare_report(shared(), 1, 6).error().message, "up to 100 saved reports: delete one first");
}

}  // namespace
}  // namespace corvane::compare
