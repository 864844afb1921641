// The journal category forms through the dispatcher's frame on a real history.db.
#include "app/journal/category_commands.hpp"

#include <gtest/gtest.h>

#include "app/test_support/command_db.hpp"

namespace corvane::journal_app {
namespace {

class CategoryCommands : public test_support::CommandDbTest {
protected:
    void SetUp() override {
        CommandDbTest::SetUp();
        register_category_commands(dispatcher, {db, [] { return std::int64_t{9000}; }});
        run(R"sql(
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 1, 'mt5_close', 11, 'EURUSD', 'BUY', 1, 1.1, 1.2, 0, 10, 0, 0, 1, 2, '', 5, 'active');
INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Grade', 0, 0, 0, 100, 100), (2, 'trade', 'Context', 1, 1, 0, 100, 100),
  (3, 'day', 'Sleep', 0, 2, 1, 100, 100);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A', 0, 0, 100, 100), (20, 2, 'News', 0, 0, 100, 100), (21, 2, 'Trend', 1, 0, 100, 100);
INSERT INTO trade_category_values (trade_id, account, value_id, state, assigned_ms) VALUES
  (1, 'a', 20, 'confirmed', 7), (1, 'a', 21, 'confirmed', 7);
)sql");
    }
    std::string stored() {
        return text("SELECT group_concat(id || ':' || scope || ':' || name || ':' || multi || ':' || position || ':' || "
                    "updated_ms, ',') FROM journal_categories") +
               "|" + text("SELECT group_concat(category_id || ':' || name, ',') FROM journal_category_values");
    }
};

TEST_F(CategoryCommands, ListsWithOrWithoutArchivedAndSavesANewCategoryWithValues) {
    EXPECT_EQ(call_json("journal_categories").size(), 2u);
    EXPECT_EQ(call_json("journal_categories", {{"archived", true}}).size(), 3u);

    const auto saved = call("journal_category_save",
                            {{"category", {{"scope", "day"}, {"name", "  Focus\tlevel "}, {"description", "how sharp"},
                                           {"values", {"High", "Low"}}}}});
    EXPECT_TRUE(saved.starts_with(R"({"id":4,"scope":"day","name":"Focus level","description":"how sharp",)"
                                  R"("multi":false,"position":3,"archived":false,"created_ms":9000,"updated_ms":9000,)"
                                  R"("values":[{"id":)"))
        << saved;
    EXPECT_NE(saved.find(R"("name":"Low","position":1)"), std::string::npos);
    // The array form in key order works too; a change keeps the scope and may rename.
    EXPECT_TRUE(call("journal_category_save", {{"category", {1, "trade", "Quality", "", false}}})
                    .starts_with(R"({"id":1,"scope":"trade","name":"Quality")"));
}

TEST_F(CategoryCommands, RefusalsChangeNothing) {
    const std::string before = stored();
    const std::string pre = "!invalid args `category` for command `journal_category_save`: ";
    struct Case {
        Json category;
        std::string answer;
    };
    const Case cases[] = {
        {{{"scope", "trade"}, {"name", "   "}}, "!a category name is 1-40 characters"},
        {{{"scope", "trade"}, {"name", std::string(41, 'x')}}, "!a category name is 1-40 characters"},
        {{{"scope", "trade"}, {"name", "Trade MOOD"}},
         "!\"Trade MOOD\" is a built-in journal field: choose a name that can't be confused with it (for example "
         "\"My Trade MOOD\")"},
        {{{"scope", "trade"}, {"name", "Setup"}},
         "!\"Setup\" is a built-in journal field: choose a name that can't be confused with it (for example \"My "
         "Setup\")"},
        {{{"scope", "trade"}, {"name", "x"}, {"description", std::string(201, 'd')}},
         "!the description is up to 200 characters"},
        {{{"scope", "trade"}, {"name", "x"}, {"values", {"ok", ""}}}, "!a value name is 1-40 characters"},
        {{{"id", 99}, {"scope", "trade"}, {"name", "x"}}, "!category not found"},
        {{{"id", 1}, {"scope", "day"}, {"name", "Grade"}},
         "!a category's scope can't change once it is created (this one is a trade category): create a new category "
         "instead"},
        {{{"id", 2}, {"scope", "trade"}, {"name", "Context"}, {"multi", false}},
         "!1 record has more than one value in this category: remove the extra values first, then make it "
         "single-choice (nothing is discarded for you)"},
        {{{"scope", "week"}, {"name", "x"}}, "!a category is for trades or for trading days"},
        {{{"scope", "trade"}, {"name", "grade"}}, "!there is already a trade category called \"grade\""},
        {{{"scope", "trade"}, {"name", "Mood swings"}, {"values", {"Calm", "calm"}}},
         "!this category already has a value called \"calm\""},
        {{{"id", 1}, {"scope", "trade"}, {"name", "Grade"}, {"values", {"A"}}},
         "!this category already has a value called \"A\""},
        {{{"scope", 5}}, pre + "invalid type: integer `5`, expected a string"},
        {"x", pre + "invalid type: string \"x\", expected struct SaveCategory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("journal_category_save", {{"category", c.category}}), c.answer) << c.category.dump();
    EXPECT_EQ(stored(), before);

    // Turning multi off works once no record has two values; "Trade moods" (one letter more) is fine.
    run("DELETE FROM trade_category_values WHERE value_id = 21");
    EXPECT_TRUE(call("journal_category_save", {{"category", {{"id", 2}, {"scope", "trade"}, {"name", "Context"}}}})
                    .starts_with(R"({"id":2,"scope":"trade","name":"Context","description":"","multi":false)"));
    EXPECT_TRUE(call("journal_category_save", {{"category", {{"scope", "trade"}, {"name", "Trade moods"}}}})
                    .starts_with(R"({"id":4,)"));
}

TEST_F(CategoryCommands, TheFiftyFirstCategoryIsRefusedArchivedOnesCounting) {
    for (int i = 4; i <= 50; ++i)
        run(fmt::format("INSERT INTO journal_categories (id, scope, name, multi, position, archived, created_ms, "
                        "updated_ms) VALUES ({0}, 'trade', 'C{0}', 0, {0}, 1, 1, 1)",
                        i));
    EXPECT_EQ(call("journal_category_save", {{"category", {{"scope", "trade"}, {"name", "One more"}}}}),
              "!up to 50 categories (archived ones count)");
}

TEST_F(CategoryCommands, ReorderNeedsEveryCategoryOnce) {
    const std::string before = stored();
    for (const Json& ids : {Json{3, 1}, Json{3, 1, 1}, Json{3, 1, 2, 7}, Json{3, 1, 9}})
        EXPECT_EQ(call("journal_categories_reorder", {{"ids", ids}}), "!the new order must list every category once")
            << ids.dump();
    EXPECT_EQ(stored(), before);
    const auto list = call_json("journal_categories_reorder", {{"ids", {3, 1, 2}}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], 3);
    EXPECT_EQ(list[0]["position"], 0);
    EXPECT_EQ(list[2]["id"], 2);
    EXPECT_EQ(list[2]["updated_ms"], 9000);
}

}  // namespace
}  // namespace corvane::journal_app
