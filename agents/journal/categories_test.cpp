#include "agents/journal/categories.hpp"

#include <gtest/gtest.h>

#include "agents/journal/assignments.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::journal {
namespace {

using records::testing::HistoryDbTest;

// Categories 1 "Setup quality" (trade, single), 2 "Market" (day, multi), 3 "Old" (trade, archived,
// multi); values 10-12 of 1 (12 archived), 20-21 of 2, 30 of 3; trading days 1 and 2.
constexpr const char* kCatalogue = R"sql(
INSERT INTO journal_categories (id, scope, name, description, multi, position, archived, created_ms, updated_ms) VALUES
  (1, 'trade', 'Setup quality', 'how clean', 0, 0, 0, 100, 100),
  (2, 'day', 'Market', '', 1, 1, 0, 100, 100),
  (3, 'trade', 'Old', '', 1, 2, 1, 100, 100);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES
  (10, 1, 'A+', 0, 0, 100, 100), (11, 1, 'B', 1, 0, 100, 100), (12, 1, 'C', 2, 1, 100, 100),
  (20, 2, 'Trending', 0, 0, 100, 100), (21, 2, 'Ranging', 1, 0, 100, 100),
  (30, 3, 'Legacy', 0, 0, 100, 100);
INSERT INTO trading_days (id, account_id, legacy_login, day, created_ms, updated_ms) VALUES
  (1, 1, '', '2026-01-05', 1, 1), (2, 1, '', '2026-01-06', 1, 1);
)sql";

class JournalCategoriesTest : public HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(kCatalogue);
    }
    std::string catalogue_dump() {
        auto g = shared().lock();
        std::string out;
        for (const char* sql : {"SELECT group_concat(id || ':' || name || ':' || updated_ms, ',') FROM journal_category_values",
                                "SELECT group_concat(trade_id || ':' || value_id || ':' || assigned_ms, ',') FROM "
                                "trade_category_values",
                                "SELECT group_concat(id || ':' || updated_ms, ',') FROM journal_categories"}) {
            auto r = g->query_text(sql);
            out += (r && *r) ? **r : "-";
            out += '|';
        }
        return out;
    }
};

TEST(JournalNames, NormalizeAndCheck) {
    EXPECT_EQ(normalize_spaces("  Clean \t break\x01out\xc2\x85x\xe3\x80\x80 "), "Clean break out x");
    EXPECT_EQ(normalize_spaces("\x7f\x1f"), "");
    struct Case {
        std::string in;
        std::string out;  // empty: refused
    };
    std::string forty, forty_one;
    for (int i = 0; i < 40; ++i) forty += "\xc3\xa9";
    forty_one = forty + "x";
    const Case cases[] = {{" \t\x02 ", ""}, {"  two   words ", "two words"}, {forty, forty}, {forty_one, ""}};
    for (const auto& c : cases) {
        auto r = check_journal_name(c.in, "value");
        if (c.out.empty()) {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error().message, "a value name is 1-40 characters");
        } else {
            ASSERT_TRUE(r) << c.in;
            EXPECT_EQ(*r, c.out);
        }
    }
    EXPECT_EQ(check_journal_name("", "category").error().message, "a category name is 1-40 characters");
}

TEST(JournalNames, ReorderPhrasesAndUniqueTexts) {
    EXPECT_TRUE(check_reorder({3, 1, 2}, {1, 2, 3}, "value"));
    for (std::vector<std::int64_t> bad : {std::vector<std::int64_t>{1, 1, 2, 3}, {1, 2}, {1, 2, 4}}) {
        auto r = check_reorder(bad, {1, 2, 3}, "category");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "the new order must list every category once");
    }
    EXPECT_EQ(records_phrase(1), "1 record has");
    EXPECT_EQ(records_phrase(2), "2 records have");
    EXPECT_EQ(unique_violation_text(Error{"UNIQUE constraint failed: journal_category_values.category_id", {}}),
              "this category already has a value with that name");
    EXPECT_EQ(unique_violation_text(Error{"UNIQUE constraint failed: journal_categories.scope", {}}),
              "there is already a category with that name");
    EXPECT_EQ(unique_violation_text(Error{"disk I/O error", {}}), "disk I/O error");
}

TEST_F(JournalCategoriesTest, ListingCountsUsesAndHidesArchivedCategories) {
    run(R"sql(
INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES
  (101, 10, 'confirmed', 1), (102, 10, 'confirmed', 1), (103, 10, 'confirmed', 1), (104, 10, 'suggested', 1),
  (101, 11, 'confirmed', 1);
INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) VALUES (1, 20, 1), (1, 21, 1), (2, 20, 1);
)sql");
    run("INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) VALUES (1, 10, 1), (2, 10, 1)");
    auto list = load_journal_categories(shared(), false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Setup quality");
    ASSERT_EQ(list[0].values.size(), 3u);
    EXPECT_EQ(list[0].values[0].uses, 5u);  // three confirmed trades and two days
    EXPECT_TRUE(list[0].values[2].archived);
    EXPECT_EQ(list[0].uses, 5u);  // trade 101 holds two values and counts once
    EXPECT_EQ(list[1].uses, 2u);
    EXPECT_EQ(load_journal_categories(shared(), true).size(), 3u);
    auto got = get_journal_category(shared(), 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(journal_category_json(*got),
              R"({"id":3,"scope":"trade","name":"Old","description":"","multi":true,"position":2,"archived":true,)"
              R"("created_ms":100,"updated_ms":100,"values":[{"id":30,"category_id":3,"name":"Legacy","position":0,)"
              R"("archived":false,"created_ms":100,"updated_ms":100,"uses":0}],"uses":0})");
    // A broken catalogue reads as empty.
    run("ALTER TABLE journal_category_values RENAME TO jcv_gone");
    EXPECT_TRUE(load_journal_categories(shared(), true).empty());
}

TEST_F(JournalCategoriesTest, AddValueChecksLimitNameAndPosition) {
    auto g = shared().lock();
    auto id = add_category_value(g.db(), 1, "  D   grade ", 500);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*g->query_text("SELECT name || ':' || position FROM journal_category_values WHERE id = ?1", *id),
              "D grade:3");
    EXPECT_EQ(**g->query_int("SELECT updated_ms FROM journal_categories WHERE id = 1"), 500);
    EXPECT_EQ(add_category_value(g.db(), 1, "a+", 600).error().message, "this category already has a value called \"a+\"");
    EXPECT_EQ(*next_value_position(g.db(), 2), 2);
    EXPECT_EQ(*next_value_position(g.db(), 99), 0);
    EXPECT_EQ(*next_category_position(g.db()), 3);
    // 50 values, 49 of them archived: the 51st is refused.
    ASSERT_TRUE(g->exec("INSERT INTO journal_categories (id, scope, name, created_ms, updated_ms) VALUES (9, 'trade', 'Full', 1, 1)"));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(g->run("INSERT INTO journal_category_values (category_id, name, position, archived, created_ms, "
                           "updated_ms) VALUES (9, ?1, ?2, ?3, 1, 1)",
                           "v" + std::to_string(i), i, i == 0 ? 0 : 1));
    EXPECT_EQ(add_category_value(g.db(), 9, "new", 1).error().message,
              "a category has up to 50 values (archived ones count): archive this category and start a new one if you "
              "need more");
}

TEST_F(JournalCategoriesTest, RenameValue) {
    auto same = rename_category_value(shared(), 10, "a+", 700);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->values[0].name, "a+");
    EXPECT_EQ(same->values[0].updated_ms, 700);
    EXPECT_EQ(same->updated_ms, 100);  // the category's stamp is not touched
    const std::string before = catalogue_dump();
    EXPECT_EQ(rename_category_value(shared(), 10, "b", 800).error().message,
              "this category already has a value called \"b\"");
    EXPECT_EQ(rename_category_value(shared(), 99, "x", 800).error().message, "value not found");
    EXPECT_EQ(rename_category_value(shared(), 10, std::string(41, 'x'), 800).error().message,
              "a value name is 1-40 characters");
    EXPECT_EQ(catalogue_dump(), before);
}

TEST_F(JournalCategoriesTest, MultiConflictCount) {
    run(R"sql(
INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES (1, 20, 'confirmed', 1), (1, 21, 'confirmed', 1);
INSERT INTO journal_category_values (id, category_id, name, position, archived, created_ms, updated_ms) VALUES (22, 2, 'Quiet', 2, 0, 1, 1);
INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) VALUES (1, 20, 1), (1, 21, 1), (1, 22, 1), (2, 20, 1);
)sql");
    auto g = shared().lock();
    auto n = multi_conflict_count(g.db(), 2);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(records_phrase(static_cast<std::uint64_t>(*n)), "2 records have");
}

TEST_F(JournalCategoriesTest, CategoryPicksRefuseInTheirOrder) {
    auto g = shared().lock();
    struct Case {
        std::string scope;
        std::int64_t category;
        std::vector<std::int64_t> picks;
        std::set<std::int64_t> held;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"trade", 99, {10}, {}, "that category no longer exists"},
        {"trade", 2, {20}, {}, "\"Market\" is a day category, not a trade category"},
        {"day", 1, {10}, {}, "\"Setup quality\" is a trade category, not a day category"},
        {"trade", 1, {10, 10}, {}, ""},
        {"trade", 1, {10, 11}, {}, "\"Setup quality\" takes one value"},
        {"trade", 1, {77}, {}, "a value picked for \"Setup quality\" no longer exists"},
        {"trade", 1, {20}, {}, "a value picked isn't one of \"Setup quality\"'s"},
        {"trade", 1, {12}, {}, "\"C\" is archived: it stays where it is used, but can't be newly assigned (restore it first)"},
        {"trade", 1, {12}, {12}, ""},
        {"trade", 3, {30}, {}, "\"Legacy\" is archived: it stays where it is used, but can't be newly assigned (restore it first)"},
        {"trade", 1, {}, {}, ""},
    };
    for (const auto& c : cases) {
        auto r = check_category_picks(g.db(), c.scope, c.category, c.picks, c.held);
        EXPECT_EQ(r ? "" : r.error().message, c.error) << c.category;
    }
}

TEST_F(JournalCategoriesTest, SaveTradeCategoriesReplacesPerCategoryAndRollsBack) {
    run("INSERT INTO journal_categories (id, scope, name, multi, position, created_ms, updated_ms) VALUES (4, 'trade', 'Tags', 1, 3, 1, 1);"
        "INSERT INTO journal_category_values (id, category_id, name, position, created_ms, updated_ms) VALUES (40, 4, 'x', 0, 1, 1), (41, 4, 'y', 1, 1, 1);"
        "INSERT INTO trade_category_values (trade_id, account, value_id, state, assigned_ms) VALUES (7, 'old', 12, 'confirmed', 5);");
    auto saved = save_trade_categories(shared(), 7, "acct", {{4, {41, 40}}}, 100);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(category_selections_json(*saved),
              R"([{"category_id":1,"name":"Setup quality","scope":"trade","archived":false,"multi":false,)"
              R"("values":[{"id":12,"name":"C","archived":true}]},{"category_id":4,"name":"Tags","scope":"trade",)"
              R"("archived":false,"multi":true,"values":[{"id":40,"name":"x","archived":false},)"
              R"({"id":41,"name":"y","archived":false}]}])");
    // The archived value survives a re-save of its category; the re-picked row keeps its stamp.
    ASSERT_TRUE(save_trade_categories(shared(), 7, "acct", {{1, {12}}, {4, {40}}}, 200));
    EXPECT_EQ(text("SELECT group_concat(value_id || ':' || account || ':' || assigned_ms, ',') FROM trade_category_values "
                   "WHERE trade_id = 7 ORDER BY value_id"),
              "12:old:5,40:acct:100");
    // A refusal in the second category leaves the first one untouched.
    const std::string before = catalogue_dump();
    auto bad = save_trade_categories(shared(), 7, "acct", {{1, {}}, {4, {99}}}, 300);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "a value picked for \"Tags\" no longer exists");
    EXPECT_EQ(catalogue_dump(), before);
    // An empty list clears its category only; an empty map changes nothing.
    ASSERT_TRUE(save_trade_categories(shared(), 7, "acct", {{4, {}}}, 400));
    EXPECT_EQ(num("SELECT COUNT(*) FROM trade_category_values WHERE trade_id = 7"), 1);
    EXPECT_EQ(save_trade_categories(shared(), 7, "acct", {}, 500)->size(), 1u);
    // 51 categories are refused before anything is read; 50 pass the count.
    CategoryPicks many;
    for (int i = 0; i < 51; ++i) many[1000 + i] = {};
    EXPECT_EQ(save_trade_categories(shared(), 7, "", many, 1).error().message, "up to 50 categories at a time");
    many.erase(1050);
    EXPECT_EQ(save_trade_categories(shared(), 7, "", many, 1).error().message, "that category no longer exists");
}

TEST_F(JournalCategoriesTest, ConfirmedValuesAndFingerprint) {
    run("INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) VALUES (1, 21, 1), (1, 20, 1);"
        "INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES (101, 10, 'confirmed', 1), "
        "(102, 11, 'suggested', 1), (-5, 11, 'confirmed', 1);");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 1201; ++i) ids.push_back(i);
    ids.push_back(-5);
    bool failed = true;
    auto values = confirmed_values_for_trades(shared(), ids, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values[-5], std::set<std::int64_t>{11});

    EXPECT_EQ(*categories_fingerprint(shared(), std::nullopt, {}), records::sha256_hex("day:[]"));
    EXPECT_EQ(*categories_fingerprint_text(shared(), 1, {102, 101, 102}), "day:[20, 21]\n101:[10]\n102:[]");
    auto before = *categories_fingerprint(shared(), 1, {101, 102});
    EXPECT_EQ(*categories_fingerprint(shared(), 1, {102, 101, 101}), before);
    run("INSERT INTO trade_category_values (trade_id, value_id, state, assigned_ms) VALUES (102, 10, 'confirmed', 1)");
    EXPECT_NE(*categories_fingerprint(shared(), 1, {101, 102}), before);
    // A failing read fails the fingerprint instead of digesting a partial picture.
    run("ALTER TABLE trade_category_values RENAME TO tcv_gone");
    EXPECT_FALSE(categories_fingerprint(shared(), 1, {101}));
    confirmed_values_for_trades(shared(), {101}, &failed);
    EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace corvane::journal
